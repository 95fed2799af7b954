// Compiled by the widget check with the settings of each library (never built):
// below ui this include must not compile.
#include <QWidget>

QWidget* widgetProbe() {
    return nullptr;
}
