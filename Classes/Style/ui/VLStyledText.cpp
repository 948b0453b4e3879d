/*
 * Wraps an HTML body in a fixed style sheet and parses the whole into a rich-text fragment; error
 * messages are first put in a span and then take the same path.
 */
#include "VLStyledText.h"

QString vl_styledHTMLWithBody(const QString &body)
{
    // The sheet may hold no other percent-and-digit marker, since arg() fills the lowest-numbered
    // one. Inserted text is not scanned again, so a "%1" in the body survives.
    return QStringLiteral("<style type='text/css'>     body {         font: 11px Lucida Grande, sans-serif;         "
                          "color: #262626;  "
                          "       line-height: 16px;         vertical-align: baseline;     }     a {         "
                          "text-decoration: none; "
                          "        color: #06C;     }     a:visited {         text-decoration: none;         color: "
                          "#06C;     }     "
                          ".error {         color: #911;     } </style> <body>%1</body> ")
        .arg(body);
}

QTextDocumentFragment vl_styledAttributedStringWithBody(const QString &body)
{
    return QTextDocumentFragment::fromHtml(vl_styledHTMLWithBody(body));
}

QTextDocumentFragment vl_errorAttributedStringWithMessage(const QString &message)
{
    // The class name must match the ".error" rule in the sheet, which holds the colour.
    return vl_styledAttributedStringWithBody(QStringLiteral("<span class='error'>%1</span>").arg(message));
}
