#pragma once

// The application as screen readers see it: its shown windows, popups included, and the
// program's own controls that Qt does not know (a segmented control's segments read as tabs).
//
// Qt's own application element leaves popup windows out, so a reader never reached a popover that
// closes on an outside click (the branch chooser and its filter field) nor a context menu; and it
// lists every top-level window object, among them the web engine's offscreen render window, which
// read as a stray frame named "Offscreen". Install before the first window is made.
void vl_installAccessibleApplication();
