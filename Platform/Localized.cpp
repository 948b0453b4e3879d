/*
 * Looks texts up through Qt's translator, which returns untranslated ones unchanged.
 */
#include "Localized.h"

#include <QCoreApplication>

namespace vl {

QString localized(const char *text)
{
    return QCoreApplication::translate("Localizable", text);
}

}  // namespace vl
