#include "VLRepositoryErrors.h"

const QString VLRepositoryErrorDomain = QStringLiteral("VLRepositoryErrorDomain");
