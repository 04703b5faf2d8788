#pragma once

class WelcomeWindowController;

// The welcome window of the process, over the desktop's permissions, the account session,
// the dictation key in effect and the sign-in window. Created on first use.
WelcomeWindowController& desktopWelcomeWindow();
