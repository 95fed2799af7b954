/*
 * Applies a ribbon editing command to the single-line or multi-line text field that has the
 * keyboard focus, if that field lies inside Scope. Each command maps onto the field's own
 * clipboard, clear or selection calls. The case commands convert only the selection when there is
 * one, and then select the converted text again.
 */
#include "editorclipboard.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTextCursor>

void RunTextCommand(QWidget* Scope, TEditCommand Command) {
    QWidget* fw = QApplication::focusWidget();
    auto* line = qobject_cast<QLineEdit*>(fw);
    auto* memo = qobject_cast<QPlainTextEdit*>(fw);
    // Any other focused widget type, or a field outside Scope, leaves the command without effect.
    if ((!line && !memo) || !Scope->isAncestorOf(fw)) return;
    const QLocale locale = QLocale::system();
    switch (Command) {
    case TEditCommand::Copy:
        line ? line->copy() : memo->copy();
        break;
    case TEditCommand::Cut:
        line ? line->cut() : memo->cut();
        break;
    case TEditCommand::Paste:
        line ? line->paste() : memo->paste();
        break;
    case TEditCommand::Delete:
        line ? line->clear() : memo->clear();
        break;
    case TEditCommand::SelectAll:
        line ? line->selectAll() : memo->selectAll();
        break;
    case TEditCommand::DelSelection:
        if (line) {
            if (line->hasSelectedText()) line->del();
        } else {
            QTextCursor c = memo->textCursor();
            c.removeSelectedText();
            memo->setTextCursor(c);
        }
        break;
    case TEditCommand::ToLower:
    case TEditCommand::ToUpper:
    case TEditCommand::FirstUpper: {
        auto convert = [&](const QString& t) {
            if (Command == TEditCommand::ToLower) return locale.toLower(t);
            if (Command == TEditCommand::ToUpper) return locale.toUpper(t);
            QString s = locale.toLower(t);
            // FirstUpper lowers the whole text and then raises only its first character, so "hELLO
            // wORLD" becomes "Hello world".
            if (!s.isEmpty()) s.replace(0, 1, locale.toUpper(s.left(1)));
            return s;
        };
        if (line) {
            if (line->hasSelectedText()) {
                const int start = line->selectionStart();
                const QString sel = line->selectedText();
                line->insert(convert(sel));
                // Inserting replaced the selection and left the cursor after it, so this selects
                // the text again from the old start.
                line->setSelection(start, int(sel.size()));
            } else if (Command != TEditCommand::FirstUpper) {
                line->setText(convert(line->text()));
            }
        } else {
            QTextCursor c = memo->textCursor();
            if (c.hasSelection()) {
                const int a = c.selectionStart(), b = c.selectionEnd();
                // selectedText() spells line breaks as U+2029 paragraph separators, so they are
                // turned back into newlines to keep the lines apart when the text is inserted.
                c.insertText(convert(c.selectedText()).replace(QChar(0x2029), u'\n'));
                c.setPosition(a);
                c.setPosition(b, QTextCursor::KeepAnchor);
                memo->setTextCursor(c);
            } else if (Command != TEditCommand::FirstUpper) {
                memo->setPlainText(convert(memo->toPlainText()));
            }
        }
        fw->update();
        break;
    }
    default:
        break;
    }
}
