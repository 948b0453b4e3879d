#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QObject;
class QString;
class VLTextDiffGutterView;

// What a screen reader finds in the line-number gutter of a diff of the working directory: one
// check box per added or deleted line, named by the line's number, its kind and its text, checked
// while the line is picked for the commit. Toggling (or pressing) one picks or drops its line as a
// click in the gutter does. A gutter that picks nothing (a diff of a commit) has no rows.
//
// The rows are made when asked for and kept while their line is shown; a new diff makes new ones.
// Main thread only.
class VLTextDiffGutterAccessible : public QAccessibleWidget {
public:
    explicit VLTextDiffGutterAccessible(VLTextDiffGutterView *gutter);
    ~VLTextDiffGutterAccessible() override;

    // The accessibility factory for the gutter (installed by the first gutter made).
    static QAccessibleInterface *factory(const QString &className, QObject *object);
    // A row's name: "Line 12 added: text" or "Line 7 removed: text".
    static QString rowName(bool added, qsizetype lineNumber, const QString &text);

    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;

private:
    VLTextDiffGutterView *gutter() const;
    // The logical indexes of the lines that can be picked, in order.
    std::vector<qsizetype> pickableLines() const;

    mutable QHash<qsizetype, QAccessible::Id> rows;
};
