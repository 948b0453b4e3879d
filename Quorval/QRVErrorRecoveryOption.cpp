/*
 * Pairs a button title with an action held in a shared object, so that copies, and options built
 * from the same object, run the very same action. Equality compares that object, as the functions
 * themselves cannot be compared.
 */
#include "QRVErrorRecoveryOption.h"

#include "Log.h"

#include <QCoreApplication>
#include <QHash>

// An empty function becomes a null pointer here, which the constructor it delegates to rejects by
// assertion.
QRVErrorRecoveryOption::QRVErrorRecoveryOption(const QString &localizedTitle, CatchBlock catchBlock)
    : QRVErrorRecoveryOption(localizedTitle,
                             catchBlock ? std::make_shared<const CatchBlock>(std::move(catchBlock)) : nullptr)
{}

QRVErrorRecoveryOption::QRVErrorRecoveryOption(const QString &localizedTitle,
                                               std::shared_ptr<const CatchBlock> catchBlock)
    : title(localizedTitle), block(std::move(catchBlock))
{
    VL_ASSERT(!title.isNull());
    VL_ASSERT(block && *block);
}

std::shared_ptr<QRVErrorRecoveryOption> QRVErrorRecoveryOption::cancelRecoveryOption()
{
    // Built on the first call and kept, so the title stays in the language in force then.
    static const auto option =
        std::make_shared<QRVErrorRecoveryOption>(QCoreApplication::translate("Localizable", "Cancel"),
                                                 [](const Error &error) { return rx::Signal<QVariant>::error(error); });
    return option;
}

bool QRVErrorRecoveryOption::operator==(const QRVErrorRecoveryOption &other) const
{
    // Two options made from separate functions differ even with equal titles, since each gets its
    // own action object.
    return this == &other || (title == other.title && block == other.block);
}

size_t QRVErrorRecoveryOption::hash() const
{
    return qHash(title);
}

QString QRVErrorRecoveryOption::debugDescription() const
{
    return QStringLiteral("<QRVErrorRecoveryOption: 0x%1>{ localizedTitle = %2 }")
        .arg(quintptr(this), 0, 16)
        .arg(title);
}
