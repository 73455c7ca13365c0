/*
 * Loads Qt's Chinese translations from the toolkit's translations folder and installs them on the
 * running application. Returns false when there is no application.
 */
#include "skin/ToolkitChinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallToolkitChinese() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    // Lives as long as the application that uses it.
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The load failed, so the translator is freed now rather than left with the application.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
