// The messages on the wire: request envelopes and the reading of answers.
#include "soapenvelope.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

const QString NS = "http://customs.test/imfx/";

// The names of the request parameter's children, in order.
QStringList Members(const QByteArray& Xml) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. A parse failure is recorded, and the walk below then finds null nodes, so the result
    // is an empty list.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(Xml.constData(), size_t(Xml.size())));
    QStringList names;
    // The walk assumes Body is the Envelope's first child and the operation element is Body's
    // first child. With a soap:Header before Body, it would land on the wrong node.
    for (pugi::xml_node n :
         doc.document_element().first_child().first_child().child("req").children())
        names << QString::fromUtf8(n.name());
    return names;
}

// Wraps a response body in the SOAP 1.1 envelope a server sends. Cases testing other prefixes or
// broken input write their XML directly instead.
QByteArray Answer(const QByteArray& Body) {
    return R"(<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>)" +
           Body + "</soap:Body></soap:Envelope>";
}

} // namespace

TEST(SoapEnvelope, UploadRequestShape) {
    UI1Request req;
    // The length is given explicitly because the literal starts with a NUL byte, which would
    // otherwise end it at zero bytes. Base64 of 00 01 FF is 000000 000000 000111 111111, which is
    // "AAH/" as checked below.
    req.Content = QByteArray("\x00\x01\xff", 3);
    req.FileName = "20261214_42.imfx";
    // 256 bytes of 0x7f are checked by decoding the element back to bytes, not by spelling out the
    // long base64 text.
    req.SessionKey = QByteArray(256, '\x7f');
    req.CryptKeyID = "5d8cf5a4-b26c-41ec-8011-f50fa98ec14a";
    const QByteArray xml = BuildSoapRequest(NS, req);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    const pugi::xml_node env = doc.document_element();
    EXPECT_STREQ(env.name(), "soap:Envelope");
    EXPECT_STREQ(env.attribute("xmlns:soap").value(), "http://schemas.xmlsoap.org/soap/envelope/");
    const pugi::xml_node op = env.child("soap:Body").child("UploadImfx1");
    ASSERT_TRUE(op);
    EXPECT_EQ(QString::fromUtf8(op.attribute("xmlns").value()), NS);
    // Members must appear in exactly this order, not just be present.
    EXPECT_EQ(Members(xml), QStringList({"Content", "FileName", "SessionKey", "CryptKeyID"}));
    const pugi::xml_node r = op.child("req");
    EXPECT_STREQ(r.child_value("Content"), "AAH/");
    EXPECT_STREQ(r.child_value("FileName"), "20261214_42.imfx");
    EXPECT_EQ(QByteArray::fromBase64(r.child_value("SessionKey")), req.SessionKey);
    EXPECT_STREQ(r.child_value("CryptKeyID"), "5d8cf5a4-b26c-41ec-8011-f50fa98ec14a");
    // SoapAction adds no separator between namespace and operation name, so the trailing '/' of NS
    // is what separates them.
    EXPECT_EQ(SoapAction(NS, OP_UPLOADIMFX1), NS + "UploadImfx1");
    // The declaration must match byte for byte, including double quotes and the lower-case utf-8
    // label.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
}

TEST(SoapEnvelope, UnsetOptionalMembersAreLeftOut) {
    UI1Request upload;
    upload.CryptKeyID = "id";
    // With only CryptKeyID set, the empty Content, FileName and SessionKey are all omitted.
    EXPECT_EQ(Members(BuildSoapRequest(NS, upload)), QStringList({"CryptKeyID"}));
    upload.SessionKey = "k";
    EXPECT_EQ(Members(BuildSoapRequest(NS, upload)), QStringList({"SessionKey", "CryptKeyID"}));
    UI1Request empty;
    // Even a fully default request still carries CryptKeyID, empty as it is.
    EXPECT_EQ(Members(BuildSoapRequest(NS, empty)), QStringList({"CryptKeyID"}));

    DI1Request download;
    // FileID is written even at its default value, unlike the empty text members.
    EXPECT_EQ(Members(BuildSoapRequest(NS, download)), QStringList({"FileID", "CryptKeyID"}));
    download.Signature = "s";
    download.FileID = -7;
    const QByteArray dxml = BuildSoapRequest(NS, download);
    EXPECT_EQ(Members(dxml), QStringList({"FileID", "Signature", "CryptKeyID"}));
    // A negative id is written as signed decimal text.
    EXPECT_TRUE(dxml.contains("<FileID>-7</FileID>"));
    // The operation element carries a default xmlns, with no prefix.
    EXPECT_TRUE(dxml.contains("<DownloadImfx1 xmlns="));

    AK1Request ask;
    // By default an ask request carries only MessageID and CryptKeyID.
    EXPECT_EQ(Members(BuildSoapRequest(NS, ask)), QStringList({"MessageID", "CryptKeyID"}));
    ask.MessageType = "t";
    ask.MessageBody = "b";
    ask.SignCertificate = "c";
    ask.Initiator = "i";
    ask.Signature = "s";
    ask.SessionKey = "k";
    // Once every member is set, the full order shows where each optional member sits relative to
    // the two that are always present.
    EXPECT_EQ(Members(BuildSoapRequest(NS, ask)),
              QStringList({"MessageType", "MessageBody", "SignCertificate", "MessageID",
                           "Initiator", "Signature", "SessionKey", "CryptKeyID"}));
}

TEST(SoapEnvelope, TextsTravelAsUtf8AndEscaped) {
    UI1Request req;
    // Cyrillic plus the three characters that need escaping in XML text.
    req.FileName = "звіт <1> & \"2\".imfx";
    const QByteArray xml = BuildSoapRequest(NS, req);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(xml.constData(), size_t(xml.size())));
    // The parser must give back the exact original string, so <, & and " were escaped and then
    // unescaped without loss.
    EXPECT_EQ(QString::fromUtf8(
                  doc.document_element().first_child().first_child().child("req").child_value(
                      "FileName")),
              req.FileName);
    // Cyrillic travels as raw UTF-8 bytes, not as numeric character references.
    EXPECT_TRUE(xml.contains("звіт"));
}

TEST(SoapEnvelope, Answers) {
    // One row per answer shape: a label for failure messages, the raw XML, the expected kind, and
    // the ErrorCode and text checked when the kind calls for them.
    struct Case {
        const char* What;
        QByteArray Xml;
        TSoapAnswer Kind;
        qint32 Code;
        const char* Text; // ErrorMessage, or the fault's text
    };
    const Case cases[] = {
        {"code 0 with a message",
         Answer(
             R"(<UploadImfx1Response xmlns="urn:x"><UploadImfx1Result><ErrorCode>0</ErrorCode><ErrorMessage>Прийнято</ErrorMessage></UploadImfx1Result></UploadImfx1Response>)"),
         TSoapAnswer::Response, 0, "Прийнято"},
        {"non-zero code",
         Answer(
             R"(<UploadImfx1Response xmlns="urn:x"><UploadImfx1Result><ErrorCode>17</ErrorCode><ErrorMessage>no</ErrorMessage></UploadImfx1Result></UploadImfx1Response>)"),
         TSoapAnswer::Response, 17, "no"},
        {"prefixed names",
         R"(<e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/"><e:Body><n:UploadImfx1Response xmlns:n="urn:x"><n:UploadImfx1Result><n:ErrorCode> -3 </n:ErrorCode></n:UploadImfx1Result></n:UploadImfx1Response></e:Body></e:Envelope>)",
         TSoapAnswer::Response, -3, ""},
        {"bare response element", Answer("<UI1Response><ErrorCode>5</ErrorCode></UI1Response>"),
         TSoapAnswer::Response, 5, ""},
        {"fault",
         Answer("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>Server was "
                "unable</faultstring></soap:Fault>"),
         TSoapAnswer::Fault, 0, "Server was unable"},
        {"nil result",
         Answer(
             R"(<UploadImfx1Response><UploadImfx1Result xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:nil="true"/></UploadImfx1Response>)"),
         TSoapAnswer::NoResponse, 0, ""},
        {"wrapper without result", Answer("<UploadImfx1Response/>"), TSoapAnswer::NoResponse, 0,
         ""},
        {"no ErrorCode", Answer("<UploadImfx1Response><UploadImfx1Result/></UploadImfx1Response>"),
         TSoapAnswer::NoResponse, 0, ""},
        {"ErrorCode not a number",
         Answer("<UploadImfx1Response><UploadImfx1Result><ErrorCode>x</ErrorCode></"
                "UploadImfx1Result></UploadImfx1Response>"),
         TSoapAnswer::NoResponse, 0, ""},
        {"ErrorCode beyond 32 bits",
         Answer("<UploadImfx1Response><UploadImfx1Result><ErrorCode>4294967296</ErrorCode></"
                "UploadImfx1Result></UploadImfx1Response>"),
         TSoapAnswer::NoResponse, 0, ""},
        {"another operation's answer",
         Answer("<DownloadImfx1Response><DownloadImfx1Result><ErrorCode>0</ErrorCode></"
                "DownloadImfx1Result></DownloadImfx1Response>"),
         TSoapAnswer::NoResponse, 0, ""},
        {"empty body", Answer(""), TSoapAnswer::NoResponse, 0, ""},
        {"not XML", "<html><body>Service Unavailable", TSoapAnswer::NoResponse, 0, ""},
        {"nothing", "", TSoapAnswer::NoResponse, 0, ""},
    };
    // The text pins down these reader rules. Prefixes are ignored and whitespace around the number
    // is trimmed (" -3 " gives -3). A response element without a Result wrapper is accepted.
    // 4294967296 (2^32) is rejected rather than wrapped. A nil or missing result, a non-numeric
    // code, another operation's answer, and broken or empty input all give NoResponse.
    for (const Case& c : cases) {
        UI1Response resp;
        // Starting from 99 proves the reader actually wrote the 0 in the first case, rather than
        // the 0 being left over.
        resp.ErrorCode = 99;
        QString fault;
        const TSoapAnswer kind = ReadSoapAnswer(c.Xml, &resp, &fault);
        // The kinds are compared as int so a failure message prints plain numbers.
        EXPECT_EQ(int(kind), int(c.Kind)) << c.What;
        // Response fields are checked only for Response and the fault text only for Fault. For
        // NoResponse neither output is examined.
        if (kind == TSoapAnswer::Response) {
            EXPECT_EQ(resp.ErrorCode, c.Code) << c.What;
            EXPECT_EQ(resp.ErrorMessage, QString::fromUtf8(c.Text)) << c.What;
        } else if (kind == TSoapAnswer::Fault) {
            EXPECT_EQ(fault, QString::fromUtf8(c.Text)) << c.What;
        }
    }
}

TEST(SoapEnvelope, OtherOperationsAnswers) {
    DI1Response d;
    QString fault;
    // ReadSoapAnswer is overloaded per response type. Each overload matches its own operation's
    // Response/Result names.
    ASSERT_EQ(
        ReadSoapAnswer(
            Answer(
                "<DownloadImfx1Response><DownloadImfx1Result><Content>AAH/</Content><ErrorCode>0</"
                "ErrorCode></DownloadImfx1Result></DownloadImfx1Response>"),
            &d, &fault),
        TSoapAnswer::Response);
    // Content is base64 in the answer and arrives decoded: "AAH/" becomes 00 01 FF.
    EXPECT_EQ(d.Content, QByteArray("\x00\x01\xff", 3));
    AK1Response a;
    ASSERT_EQ(
        ReadSoapAnswer(Answer("<AskCustoms1Response><AskCustoms1Result><MessageType>r</"
                              "MessageType><ErrorNumber>2</ErrorNumber><RequestRegNo>9000000000</"
                              "RequestRegNo></AskCustoms1Result></AskCustoms1Response>"),
                       &a, &fault),
        TSoapAnswer::Response);
    EXPECT_EQ(a.MessageType, "r");
    EXPECT_EQ(a.ErrorNumber, 2);
    // 9000000000 exceeds 2^31, so RequestRegNo must be a 64-bit field to hold it.
    EXPECT_EQ(a.RequestRegNo, 9000000000LL);
}
