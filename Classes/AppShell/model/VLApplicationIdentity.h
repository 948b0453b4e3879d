#pragma once

class QCoreApplication;

// Gives the application object the names under which its settings, data and caches are kept.
void VLApplyApplicationIdentity(QCoreApplication &application);
