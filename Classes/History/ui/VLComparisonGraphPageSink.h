#pragma once

#include <QJsonArray>
#include <QString>

// Where the graph bridge sends its calls for the page: the function of a page object
// ("ComparisonGraph" or "Interaction") and its arguments as plain JSON values. The real page gets
// them over the web channel; tests record them.
class VLComparisonGraphPageSink {
public:
    virtual ~VLComparisonGraphPageSink() = default;
    virtual void callPage(const QString &object, const QString &function, const QJsonArray &arguments) = 0;
};
