#pragma once

// The application as screen readers see it: its shown windows, popups included, and the
// program's own controls that Qt does not know (a segmented control's segments read as tabs).
//
// Qt's own application element leaves popup windows out, so a reader never reached a popover that
// closes on an outside click (the branch chooser and its filter field) nor a context menu; and it
// lists every top-level window object, among them the web engine's offscreen render window, which
// read as a stray frame named "Offscreen". Install before the first window is made.
void vl_installAccessibleApplication();

// Whether the desktop says a screen reader (or another assistive technology) listens: the
// accessibility bus's "org.a11y.Status" properties "ScreenReaderEnabled" and "IsEnabled" on the
// session bus. False without a session bus or an accessibility bus; asks nothing that would start
// one, and waits at most a fifth of a second. Call after the application object is made.
bool vl_isScreenReaderListening();
