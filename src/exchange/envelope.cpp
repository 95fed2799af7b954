/*
 * Builds the envelope.xml of a package and adds it to the package's zip. The message id joins the
 * package time and the certificate id. The XML names doclist.xml and its signature doclist.p7s.
 * Sender and receiver come from the caller, and blank values leave their elements out.
 */
#include "envelope.h"

#include "safezip.h"

#include <pugixml.hpp>
#include <sstream>

QString EnvelopeMessageId(const QDateTime& PackageTime, int CorId) {
    // %.6d pads the id with zeros to at least six digits: CorId 42 gives the 14-digit time
    // followed by -000042, and longer ids are not cut.
    return PackageTime.toString(QStringLiteral("yyyyMMddHHmmss")) +
           QString::asprintf("-%.6d", CorId);
}

QByteArray BuildEnvelopeXml(const QDateTime& PackageTime, int CorId, const QString& Sender,
                            const QString& Receiver) {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node env = doc.append_child("Envelope");
    env.append_attribute("version") = "3";
    auto add = [](pugi::xml_node Parent, const char* Name, const QString& Value) {
        // Values that are empty or only whitespace add no element; the others are written trimmed,
        // in UTF-8.
        if (!Value.trimmed().isEmpty())
            Parent.append_child(Name).text().set(Value.trimmed().toUtf8().constData());
    };
    add(env, "MessageId", EnvelopeMessageId(PackageTime, CorId));
    add(env, "Sender", Sender);
    add(env, "Receiver", Receiver);
    add(env, "CreationDate", PackageTime.toString(QStringLiteral("yyyyMMdd'T'HHmmss")));
    add(env, "Direction", QStringLiteral("1"));
    add(env, "MsgType", QStringLiteral("1"));
    pugi::xml_node list = env.append_child("DocListFile");
    add(list, "FileName", QStringLiteral("doclist.xml"));
    pugi::xml_node protection = list.append_child("Protection");
    add(protection, "MethodID", QStringLiteral("1"));
    add(protection, "SelfSigned", QStringLiteral("0"));
    add(protection, "SignFileName", QStringLiteral("doclist.p7s"));
    std::ostringstream os;
    // Raw format writes the document with no indentation or line breaks.
    doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
    const std::string s = os.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

bool AddEnvelopeToPackage(const QString& PackageFile, const QByteArray& Envelope, QString* Error) {
    TZipWriter zip;
    if (!zip.OpenExisting(PackageFile) || !zip.AddBytes(QStringLiteral("envelope.xml"), Envelope) ||
        !zip.Close()) {
        if (Error) *Error = zip.ErrorText();
        return false;
    }
    return true;
}
