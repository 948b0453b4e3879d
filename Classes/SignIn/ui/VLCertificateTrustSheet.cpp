/*
 * Presents a refused certificate and turns the answer into a pin and a bool. beginSheet makes the
 * dialog and opens it without blocking; the constructor writes the ServerTrust out through
 * detailText and wires the two buttons. Always Trust pins and then accepts, Cancel rejects, and
 * both end in the finished signal, from which beginSheet calls done.
 */
#include "VLCertificateTrustSheet.h"

#include "Localized.h"
#include "ServerTrustStore.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Splits a fingerprint into upper-case pairs for reading: "a1b2c3" becomes "A1:B2:C3". An odd last
// digit stands alone, and an empty string stays empty.
QString grouped(const QString &hex)
{
    QStringList pairs;
    for (qsizetype index = 0; index < hex.size(); index += 2)
        pairs << hex.mid(index, 2).toUpper();
    return pairs.join(u':');
}

QString detailText(const ServerTrust &trust)
{
    const QSslCertificate certificate = trust.certificate();
    const QLocale locale;
    QStringList lines;
    lines << vl::localized("Server: %1").arg(QStringLiteral("%1:%2").arg(trust.host()).arg(trust.port()));
    lines << vl::localized("Issued to: %1").arg(certificate.subjectDisplayName());
    lines << vl::localized("Issued by: %1").arg(certificate.issuerDisplayName());
    lines << vl::localized("Valid from %1 to %2")
                 .arg(locale.toString(certificate.effectiveDate(), QLocale::ShortFormat),
                      locale.toString(certificate.expiryDate(), QLocale::ShortFormat));
    lines << vl::localized("SHA-256: %1").arg(grouped(trust.fingerprint()));
    // Without reasons the text ends at the fingerprint.
    for (const QString &reason : trust.errorDescriptions())
        lines << QStringLiteral("• ") + reason;
    return lines.join(u'\n');
}

}  // namespace

// The argument is moved into the member before the body runs, so the body has to read trust and
// not serverTrust.
VLCertificateTrustSheet::VLCertificateTrustSheet(ServerTrust serverTrust, const QString &text, QWidget *parent)
    : QDialog(parent), trust(std::move(serverTrust))
{
    setObjectName(QStringLiteral("VLCertificateTrustSheet"));
    setWindowTitle(vl::localized("Certificate Not Trusted"));
    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    message = new QLabel(text, this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    // The certificate's names come from the server: shown as written.
    details = new QLabel(detailText(trust), this);
    details->setTextFormat(Qt::PlainText);
    details->setWordWrap(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont detailFont = details->font();
    detailFont.setPointSizeF(detailFont.pointSizeF() * 0.9);
    details->setFont(detailFont);

    auto *buttons = new QDialogButtonBox(this);
    cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(vl::localized("Cancel"));
    cancel->setDefault(true);
    alwaysTrust = buttons->addButton(vl::localized("Always Trust"), QDialogButtonBox::AcceptRole);
    alwaysTrust->setAccessibleName(vl::localized("Always Trust"));
    // Keys typed ahead for the sign-in form reach this sheet: Return and Space must never trust.
    // Cancel is the default and holds the focus; trusting takes a click (or an accessibility
    // tool's press).
    alwaysTrust->setAutoDefault(false);
    alwaysTrust->setFocusPolicy(Qt::NoFocus);
    cancel->setFocus(Qt::OtherFocusReason);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(alwaysTrust, &QPushButton::clicked, this, [this] {
        // Pinned before accept(): finished is emitted from within accept(), so a done that
        // connects again must already find the certificate in the store.
        ServerTrustStore::shared().pin(trust);
        accept();
    });

    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(message);
    texts->addSpacing(8);
    texts->addWidget(details);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    setMinimumWidth(480);
}

VLCertificateTrustSheet *VLCertificateTrustSheet::beginSheet(const ServerTrust &trust, const QString &message,
                                                             QWidget *window, std::function<void(bool)> done)
{
    auto *sheet = new VLCertificateTrustSheet(trust, message, window);
    // The sheet deletes itself once closed, so the pointer returned below must not be kept beyond
    // that.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Without a window there is nothing to attach to, and the sheet blocks the whole application
    // instead.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Escape and closing the window end in reject() like Cancel, so done gets false for them too.
    connect(sheet, &QDialog::finished, sheet, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
    sheet->open();
    return sheet;
}
