#pragma once

#include <QString>

class QMessageBox;

// Text that comes from outside the program (a repository, git, a server, a folder the user chose)
// is shown as it is written. Qt reads a text that merely looks like markup as rich text: an
// "<img src=…>" in a commit summary would load a local picture, and tags could restyle or hide the
// rest. Labels that show such text are made plain (QLabel::setTextFormat); these helpers cover the
// widgets that offer no plain mode for every text they show. Main thread only.

// Makes the box's text and informative text plain; call it once both are set.
void vl_showPlainText(QMessageBox *box);

// A tool tip that shows the text as written, on lines as a plain tool tip would: a text that Qt
// would read as rich text is escaped; any other is given back unchanged.
QString vl_plainToolTip(const QString &text);

// A button or menu title that shows the text as written: Qt takes a single "&" for the mark of
// a keyboard shortcut, so "Create & Add Repository" would show an underlined space and a branch
// named "fix&test" would lose its "&". Doubling each "&" keeps every one.
QString vl_titleWithoutMnemonic(const QString &text);
