// The application and window delegate class `BrimletDelegate`, an NSObject
// subclass made at run time, and its one object, which lives for the whole
// process. Its command methods are added only after the object has become
// the application's delegate.
#pragma once

#include "platform/objc_msg.h"

// Makes and registers BrimletDelegate with applicationShouldTerminateAfterLastWindowClosed:,
// makes the one delegate object and makes it the application's delegate. Reuses
// the class when it already exists. Writes the fatal message and aborts without NSObject.
id buildDelegate();
// Adds the command methods to the delegate object's class, in their fixed order.
void addDelegateCommands();
// The delegate object made by buildDelegate (nil before).
id brimletDelegate();
