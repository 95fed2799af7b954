/*
 * Builds SOAP 1.1 request envelopes for the three customs operations and reads their answers with
 * pugixml. TRequestWriter creates the declaration, envelope, body and operation element once. Each
 * BuildSoapRequest overload then appends the request's members in a fixed order and serialises the
 * tree without indentation. Reading goes through Locate, which finds either a Fault or the
 * operation's result node by local name. Each ReadSoapAnswer overload then pulls typed members out
 * with TextOf, BytesOf and IntOf. A required number that is missing or not numeric turns a found
 * response into NoResponse, and the output struct is written only after every required member was
 * read.
 */
#include "soapenvelope.h"

#include <cstring>
#include <limits>
#include <pugixml.hpp>
#include <string>

namespace {

constexpr const char* SOAP_ENV_NS = "http://schemas.xmlsoap.org/soap/envelope/";

// Writes the members of one request in order.
class TRequestWriter {
public:
    // The operation element carries the service namespace as its default xmlns. The request
    // parameter and every member added later therefore fall into that namespace without prefixes.
    TRequestWriter(const QString& Namespace, const TImfxOperation& Operation) {
        pugi::xml_node decl = FDoc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "utf-8";
        pugi::xml_node env = FDoc.append_child("soap:Envelope");
        env.append_attribute("xmlns:soap") = SOAP_ENV_NS;
        env.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
        env.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
        pugi::xml_node op = env.append_child("soap:Body").append_child(Operation.Name);
        op.append_attribute("xmlns") = Namespace.toUtf8().constData();
        // Every later Bytes, Text and Int call appends under this node, in call order, which fixes
        // the member order of the request.
        FReq = op.append_child(IMFX_REQUEST_PARAM);
    }
    // Binary members are written as Base64 on one line. Optional empty values are left out
    // entirely rather than sent as empty elements.
    void Bytes(const char* Name, const QByteArray& Value, bool Optional = true) {
        if (Optional && Value.isEmpty()) return;
        FReq.append_child(Name).text().set(Value.toBase64().constData());
    }
    void Text(const char* Name, const QString& Value, bool Optional = true) {
        if (Optional && Value.isEmpty()) return;
        FReq.append_child(Name).text().set(Value.toUtf8().constData());
    }
    // Numbers have no optional form: 0 is written like any other value.
    void Int(const char* Name, qint64 Value) {
        FReq.append_child(Name).text().set(QByteArray::number(Value).constData());
    }
    // Serialises into a QByteArray through a pugi::xml_writer. format_raw puts no indentation or
    // line breaks between elements, so the empty indent string has no effect; the declaration node
    // added in the constructor is written first.
    QByteArray Result() const {
        struct Sink : pugi::xml_writer {
            QByteArray Out;
            void write(const void* data, size_t size) override {
                Out.append(static_cast<const char*>(data), qsizetype(size));
            }
        } sink;
        FDoc.save(sink, "", pugi::format_raw, pugi::encoding_utf8);
        return sink.Out;
    }

private:
    pugi::xml_document FDoc;
    pugi::xml_node FReq;
};

// Returns the part after the last colon, so "soap:Body" gives "Body" and an unprefixed name comes
// back whole. Namespace URIs are not compared.
const char* LocalName(const pugi::xml_node& Node) {
    const char* name = Node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Text nodes, comments and a null node (type node_null) never match, so callers can pass the
// result of a failed lookup straight in.
bool IsNamed(const pugi::xml_node& Node, const char* Name) {
    return Node.type() == pugi::node_element && std::strcmp(LocalName(Node), Name) == 0;
}

// Returns the first matching child or a null node. pugixml lets a null node be queried further, so
// child_value on it gives an empty text.
pugi::xml_node ChildNamed(const pugi::xml_node& Parent, const char* Name) {
    for (pugi::xml_node n = Parent.first_child(); n; n = n.next_sibling())
        if (IsNamed(n, Name)) return n;
    return {};
}

// Skips whitespace text, comments and the declaration, which load_buffer may keep ahead of the
// root.
pugi::xml_node FirstElement(const pugi::xml_node& Parent) {
    for (pugi::xml_node n = Parent.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element) return n;
    return {};
}

// Looks for an attribute whose local name is "nil" with a true value under any prefix, as in
// xsi:nil="true". as_bool treats values starting with 1, t, T, y or Y as true.
bool IsNil(const pugi::xml_node& Node) {
    for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
        const char* colon = std::strrchr(a.name(), ':');
        if (std::strcmp(colon ? colon + 1 : a.name(), "nil") == 0 && a.as_bool()) return true;
    }
    return false;
}

// Finds the response object in an answer, or the fault.
TSoapAnswer Locate(pugi::xml_document& Doc, const QByteArray& Xml, const TImfxOperation& Operation,
                   pugi::xml_node* Result, QString* FaultText) {
    // Doc belongs to the caller because the node handed back in Result points into it. A parse
    // failure is reported as NoResponse rather than as a fault.
    if (!Doc.load_buffer(Xml.constData(), size_t(Xml.size()))) return TSoapAnswer::NoResponse;
    const pugi::xml_node env = FirstElement(Doc);
    if (!IsNamed(env, "Envelope")) return TSoapAnswer::NoResponse;
    // A missing Body yields a null node, and FirstElement of a null node is null too, so both
    // cases end at the check below.
    const pugi::xml_node body = ChildNamed(env, "Body");
    const pugi::xml_node first = FirstElement(body);
    if (!first) return TSoapAnswer::NoResponse;
    if (IsNamed(first, "Fault")) {
        // The faultstring is trimmed. A fault without one still returns Fault, with an empty text.
        if (FaultText)
            *FaultText =
                QString::fromUtf8(ChildNamed(first, "faultstring").child_value()).trimmed();
        return TSoapAnswer::Fault;
    }
    // For an operation named Op the body must hold "OpResponse" with an "OpResult" child.
    // Otherwise the first body element itself must carry the name of the operation's response
    // type.
    const std::string wrapper = std::string(Operation.Name) + "Response";
    const std::string result = std::string(Operation.Name) + "Result";
    pugi::xml_node found;
    if (IsNamed(first, wrapper.c_str()))
        found = ChildNamed(first, result.c_str());
    else if (IsNamed(first, Operation.ResponseType))
        found = first;
    // A wrapper without its Result child, or a result marked nil, both count as no response.
    if (!found || IsNil(found)) return TSoapAnswer::NoResponse;
    *Result = found;
    return TSoapAnswer::Response;
}

// Returns an empty string for a missing element; the text is not trimmed.
QString TextOf(const pugi::xml_node& Parent, const char* Name) {
    return QString::fromUtf8(ChildNamed(Parent, Name).child_value());
}

QByteArray BytesOf(const pugi::xml_node& Parent, const char* Name) {
    // Whitespace inside the text, such as line breaks in wrapped Base64, is removed: simplified
    // turns each run into one space, which is then deleted. Any invalid character or bad padding
    // gives an empty array, the same as a missing element.
    QByteArray text = QByteArray(ChildNamed(Parent, Name).child_value()).simplified();
    text.replace(' ', QByteArray());
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// A required number; false when missing or not a number.
template <typename T> bool IntOf(const pugi::xml_node& Parent, const char* Name, T* Value) {
    // The range check against T keeps a value such as 3000000000 from wrapping when T is a 32-bit
    // int; the value is rejected instead.
    const pugi::xml_node n = ChildNamed(Parent, Name);
    if (!n) return false;
    bool ok = false;
    // toLongLong fails on empty or non-numeric text, so an empty element counts as missing.
    const qint64 v = QByteArray(n.child_value()).trimmed().toLongLong(&ok);
    if (!ok || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return false;
    *Value = T(v);
    return true;
}

} // namespace

QString SoapAction(const QString& Namespace, const TImfxOperation& Operation) {
    // Plain concatenation with no separator added: the namespace supplies any trailing slash
    // itself.
    return Namespace + QString::fromLatin1(Operation.Name);
}

// Content, FileName and SessionKey are omitted when empty; CryptKeyID is always written, even when
// empty.
QByteArray BuildSoapRequest(const QString& Namespace, const UI1Request& Request) {
    TRequestWriter w(Namespace, OP_UPLOADIMFX1);
    w.Bytes("Content", Request.Content);
    w.Text("FileName", Request.FileName);
    w.Bytes("SessionKey", Request.SessionKey);
    w.Text("CryptKeyID", Request.CryptKeyID, false);
    return w.Result();
}

QByteArray BuildSoapRequest(const QString& Namespace, const DI1Request& Request) {
    TRequestWriter w(Namespace, OP_DOWNLOADIMFX1);
    // FileID is always present, even when it is 0.
    w.Int("FileID", Request.FileID);
    w.Bytes("Signature", Request.Signature);
    w.Bytes("SessionKey", Request.SessionKey);
    w.Text("CryptKeyID", Request.CryptKeyID, false);
    return w.Result();
}

// Of these members only MessageID and CryptKeyID are written when empty.
QByteArray BuildSoapRequest(const QString& Namespace, const AK1Request& Request) {
    TRequestWriter w(Namespace, OP_ASKCUSTOMS1);
    w.Text("MessageType", Request.MessageType);
    w.Bytes("MessageBody", Request.MessageBody);
    w.Bytes("SignCertificate", Request.SignCertificate);
    w.Text("MessageID", Request.MessageID, false);
    w.Text("Initiator", Request.Initiator);
    w.Bytes("Signature", Request.Signature);
    w.Bytes("SessionKey", Request.SessionKey);
    w.Text("CryptKeyID", Request.CryptKeyID, false);
    return w.Result();
}

TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, UI1Response* Response, QString* FaultText) {
    // The document lives in this frame so that r stays valid while members are read. *Response is
    // left untouched unless a numeric ErrorCode was found.
    pugi::xml_document doc;
    pugi::xml_node r;
    const TSoapAnswer kind = Locate(doc, Xml, OP_UPLOADIMFX1, &r, FaultText);
    if (kind != TSoapAnswer::Response) return kind;
    UI1Response out;
    if (!IntOf(r, "ErrorCode", &out.ErrorCode)) return TSoapAnswer::NoResponse;
    out.ErrorMessage = TextOf(r, "ErrorMessage");
    *Response = out;
    return kind;
}

TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, DI1Response* Response, QString* FaultText) {
    pugi::xml_document doc;
    pugi::xml_node r;
    const TSoapAnswer kind = Locate(doc, Xml, OP_DOWNLOADIMFX1, &r, FaultText);
    if (kind != TSoapAnswer::Response) return kind;
    DI1Response out;
    // A numeric ErrorCode is required; Content and ErrorMessage may be absent and then come back
    // empty.
    if (!IntOf(r, "ErrorCode", &out.ErrorCode)) return TSoapAnswer::NoResponse;
    out.Content = BytesOf(r, "Content");
    out.ErrorMessage = TextOf(r, "ErrorMessage");
    *Response = out;
    return kind;
}

TSoapAnswer ReadSoapAnswer(const QByteArray& Xml, AK1Response* Response, QString* FaultText) {
    pugi::xml_document doc;
    pugi::xml_node r;
    const TSoapAnswer kind = Locate(doc, Xml, OP_ASKCUSTOMS1, &r, FaultText);
    if (kind != TSoapAnswer::Response) return kind;
    AK1Response out;
    // Both numbers are required; if either is missing, the whole answer is NoResponse.
    if (!IntOf(r, "ErrorNumber", &out.ErrorNumber) || !IntOf(r, "RequestRegNo", &out.RequestRegNo))
        return TSoapAnswer::NoResponse;
    // Binary members that are absent or not valid Base64 come back empty rather than failing the
    // answer.
    out.MessageBody = BytesOf(r, "MessageBody");
    out.MessageType = TextOf(r, "MessageType");
    out.SignCertificate = BytesOf(r, "SignCertificate");
    out.Signature = BytesOf(r, "Signature");
    out.ErrorMessage = TextOf(r, "ErrorMessage");
    *Response = out;
    return kind;
}
