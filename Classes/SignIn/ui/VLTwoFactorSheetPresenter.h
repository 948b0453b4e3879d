#pragma once

#include "APIUser.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"
#include "Reactive/Reactive.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

// Shows the two-factor code sheet for a sign-in the server refused for lack of a code: one sheet at
// a time. A request for the user of the sheet on screen leaves that sheet as it is; a request for
// another user waits until that sheet has closed. The sign-in panels and the application's start-up sign-in
// both come here. Main thread only.
class VLTwoFactorSheetPresenter : public QObject {
    Q_OBJECT
public:
    static VLTwoFactorSheetPresenter &shared();

    // User, password and window are required.
    void showSheet(const APIUserPtr &user, const QString &password, quint64 medium, QWidget *window);
    // The sheet on screen, if any.
    QRVTwoFactorAuthenticationCodeSheetController *currentSheet() const { return current; }
    // The subscriptions of sheets on screen and of requests waiting for one; none once every
    // sheet has closed.
    size_t subscriptionCount() const { return waits.count(); }

private:
    QPointer<QRVTwoFactorAuthenticationCodeSheetController> current;
    rx::CompoundDisposable waits;
};
