/*
 * Keeps one presenter for the whole program and hands each error to it, falling back to a message
 * box while the presenter is empty.
 */
#include "VLErrorPresentation.h"

#include "GitEngine/VLRawOutputExtensions.h"
#include "VLPlainText.h"

#include <QMessageBox>
#include <QWidget>

namespace {

VLErrorPresenter &installedPresenter()
{
    // Built at first use, so a presenter can be set even during static initialization.
    static VLErrorPresenter presenter;
    return presenter;
}

}  // namespace

void vl_setErrorPresenter(VLErrorPresenter presenter)
{
    // Setting an empty function brings the message box back.
    installedPresenter() = std::move(presenter);
}

void vl_presentError(QWidget *view, const Error &error)
{
    if (installedPresenter())
        return installedPresenter()(view, error);
    vl_presentErrorInMessageBox(view, error);
}

void vl_presentErrorInMessageBox(QWidget *view, const Error &error)
{
    QWidget *window = view ? view->window() : nullptr;
    auto *box = new QMessageBox(window);
    // open() returns at once, so the box outlives this function and deletes itself when it is
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(error.localizedDescription().isEmpty() ? QStringLiteral("Error") : error.localizedDescription());
    const QString raw = error.userInfoValue(VLRawOutputErrorKey).toString();
    box->setInformativeText(raw.isEmpty() ? error.localizedRecoverySuggestion() : raw);
    // An error's texts may quote git, the server or a path.
    vl_showPlainText(box);
    box->setStandardButtons(QMessageBox::Close);
    box->open();
}
