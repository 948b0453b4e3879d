#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

// Tells on standard error what the program has put on screen, so that a program driving the real
// application from outside (the application benchmark) knows when a step has visibly ended: the
// first paint of each window, a list's row count and the rows on screen whenever they change, the
// first paint of each text diff with its number of lines, and the first paint of each preview (a
// diff too large to show as text, a binary file). Lines start with "Painted: ".
//
// It watches paint events only and changes nothing; the program installs it on the application
// when the environment variable VANTREL_PAINT_PROBE is set. Main thread only.
class VLPaintProbe : public QObject {
public:
    static bool isRequested();

    explicit VLPaintProbe(QObject *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(const QString &line);

    QSet<const QObject *> paintedWindows;
    // Each diff view (text or preview) with the diff it last painted.
    QHash<const QObject *, const void *> paintedDiffs;
    QHash<const QObject *, QString> listStates;
};
