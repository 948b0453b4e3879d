#include "VLPlainText.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

void vl_showPlainText(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    // The informative text has a label of its own, which setTextFormat leaves alone.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QString vl_plainToolTip(const QString &text)
{
    // A text Qt takes for plain is shown as it is already.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

QString vl_titleWithoutMnemonic(const QString &text)
{
    QString title = text;
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
