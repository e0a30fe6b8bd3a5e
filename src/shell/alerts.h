// Modal alerts: every question and error the program puts to the user.
//
// No state of its own. Texts are NUL-terminated UTF-8, chosen by the caller
// in the interface language. Responses are the platform's modal responses,
// numbered by the order the buttons were added: 1000, 1001, 1002.
#pragma once

#include "platform/objc_msg.h"

inline constexpr NSInteger kAlertFirstButton = 1000;
inline constexpr NSInteger kAlertSecondButton = 1001;
inline constexpr NSInteger kAlertThirdButton = 1002;

// A new alert (retained; the caller releases it) with `message` and the buttons `first`
// and, when not null, `second`, in that order.
id makeAlert(const char* message, const char* first, const char* second);
// Builds, runs modally and releases an alert; `informative`, `second`, `third` may be null.
// Returns the modal response of the button pressed.
NSInteger runAlert(const char* message, const char* informative, const char* first, const char* second,
                   const char* third);
// runAlert with one button, "OK" (English) or "Tamam" (Turkish); `informative` may be null.
void showError(const char* message, const char* informative);
