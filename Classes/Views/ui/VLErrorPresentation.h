#pragma once

#include "Error.h"

#include <functional>

class QWidget;

// Where the errors of a view end up: the presenter of the view's window. A window that has an error
// sheet installs it with vl_setErrorPresenter; until one is installed an error is shown in a
// window-modal message box on the view's window (its description, and the git output or the
// recovery suggestion as the text). Main thread only.
using VLErrorPresenter = std::function<void(QWidget *view, const Error &error)>;

void vl_setErrorPresenter(VLErrorPresenter presenter);
void vl_presentError(QWidget *view, const Error &error);
// The message box a view's error gets when no presenter takes it.
void vl_presentErrorInMessageBox(QWidget *view, const Error &error);
