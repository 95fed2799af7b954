// Document templates of the print menu: the stored record and the opened text.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;
class TdmRemote;

// The HTML with the content of every element of class "auto" removed (the
// element stays, so its formatting does): such an element holds a computed
// field that the user fills in. Comments and other markup are kept as written.
QString ClearAutoFields(const QString& Html);

// Loads a stored template (UTF-8 HTML) into Doc with the auto fields emptied.
// An empty template gives an empty document.
void LoadDocTemplate(QTextDocument& Doc, const QByteArray& Template);
// Makes the template's body font the document's default and gives unformatted
// white space at a block's end the format of the text before it.
void KeepTemplateFont(QTextDocument& Doc);

// Reads the "file" of the doc_mask record Id through Remote (the process's
// client when null). False with Error (the engine's words, or empty when the
// table or the record is missing) otherwise.
bool ReadDocMask(int Id, QByteArray& File, QString* Error, TdmRemote* Remote = nullptr);
