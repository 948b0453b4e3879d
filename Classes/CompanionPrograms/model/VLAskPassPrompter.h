#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// How the credential prompt asks the user: the program shows dialogs, tests answer in their place.
class VLAskPassPrompter {
public:
    struct Answer {
        QStringList values;  // one per field, in field order
        bool remember = true;
    };

    virtual ~VLAskPassPrompter() = default;

    // Asks for the fields (the secure ones hidden as typed), with "Remember this password" offered
    // ticked. Nothing when the user cancelled, the time ran out or no dialog could be shown.
    virtual std::optional<Answer> askForFields(const QString &message, const QStringList &fields,
                                               const QStringList &defaultValues,
                                               const QSet<int> &secureFieldIndices) = 0;
    // True only when the user confirmed the message.
    virtual bool confirm(const QString &message) = 0;
};
