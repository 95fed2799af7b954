/*
 * Stops link following and answers every resource request with nothing, counting each request.
 */
#include "htmlpanel.h"

THtmlPanel::THtmlPanel(QWidget* Parent) : QTextBrowser(Parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant THtmlPanel::loadResource(int Type, const QUrl& Name) {
    Q_UNUSED(Type);
    Q_UNUSED(Name);
    ++FRequests;
    return {};
}
