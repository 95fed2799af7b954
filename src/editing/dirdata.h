// Directory descriptions ("dirlist", "dirfield") and the picker's logic that
// needs no window: search text, stored settings, short list, the answer XML,
// the checks before a record is posted and the client usage check.
#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <Qt>

class TdmRemote;

// Directory numbers the program relies on.
enum TDirId : int {
    DIR_COUNTRIES = 100,
    DIR_CLIENTS = 200,
    DIR_UNITS = 300,
    DIR_GOODS = 400,
    DIR_EXCEL_IMPORT = 500,
    DIR_CUSTOMS = 700,
    DIR_CUSTOMS_UNDER_MAIN = 800,
    DIR_DOCUMENT_KINDS = 900,
};

// One "dirlist" row.
struct TDirInfo {
    int Id = 0;
    bool IsActive = false; // any record may be deleted without the usage check
    QString FileName;      // the directory's table
    QString Name;          // bilingual caption
    QString ShortField;    // field of the short list; may be empty
};

// One "dirfield" row: a column of the picker.
struct TDirColumn {
    QString FieldName;
    QString Caption; // bilingual
    bool Visible = true;
    int Width = 100;
    bool Fixed = false;
    int Align = 0; // 2 centre, 3 right, else left
    int FieldType = 1;
    int FieldSize = 0;
};

enum TDirFieldType { dftText = 1, dftNumber = 2, dftPicker = 3, dftCheck = 4, dftDate = 5 };

bool ReadDirInfo(TdmRemote& Remote, int Id, TDirInfo& Info);
// Columns in COLINDEX order.
QList<TDirColumn> ReadDirColumns(TdmRemote& Remote, int Id);
Qt::Alignment ColumnAlignment(int Align);
// Texts longer than this are edited on several lines.
inline constexpr int kSingleLineLimit = 150;
// The directory a picker-button column opens.
int NestedDirectoryOf(int DirId);

// Runs of characters up to code 32 and no-break spaces become one blank, the
// ends are trimmed, the rest lower-cased. Empty: nothing to search.
QString NormalizeSearchText(const QString& Text);

// The stored settings of a picker (section "freedir<id>").
struct TFreeDirSettings {
    QStringList History;    // search history, newest first, at most 10
    QStringList ShortArray; // sorted, no duplicates, no empty values
    bool ShortViewOnInit = false;
};
inline constexpr int kHistoryLimit = 10;
QString FreeDirSection(int DirId);
TFreeDirSettings ParseFreeDirSettings(int DirId, const QStringList& PrivateList);
QStringList FreeDirPrivateList(const TFreeDirSettings& Settings, bool ShortView,
                               bool AutoShortView);
// Search text to the top of the history (moved when present), at most 10 kept.
void PushHistory(QStringList& History, const QString& Text);
// Sorted short list: false when nothing changed.
bool AddShortValue(QStringList& ShortArray, const QString& Value);
bool RemoveShortValue(QStringList& ShortArray, const QString& Value);

// The answer of a pick: per record, (field name, text) pairs in column order.
using TDirAnswerRecord = QList<QPair<QString, QString>>;
// <dir count="n"><record><FIELD>text</FIELD>...</record>...</dir>; empty texts
// and empty records left out. Empty when no record remains or a field name is
// no XML name.
QString BuildDirAnswer(const QList<TDirAnswerRecord>& Records);
// Reads an answer back (what a window that asked does with WM_DIRSELECT).
QList<TDirAnswerRecord> ParseDirAnswer(const QString& Xml);
// The text of a field of an answer record (name exactly as in "dirfield").
QString DirAnswerValue(const TDirAnswerRecord& Record, const QString& FieldName);

// The record being posted, by field name in any letter case.
class TDirRecordAccess {
public:
    virtual ~TDirRecordAccess() = default;
    virtual bool HasField(const QString& Name) const = 0;
    virtual QVariant Get(const QString& Name) const = 0;
    virtual void Set(const QString& Name, const QVariant& Value) = 0;
};
// The checks of directories 200, 400, 700 and 800 before a record is posted.
// TableFilter is the picker's filter (800 takes its main office from it).
void CheckBeforePost(int DirId, TDirRecordAccess& Record, const QString& TableFilter,
                     const QDate& Today);
// The main office of a customs code "UA" + digits: the number in characters 3
// to 5; 0 when that is no number.
int RootKeyOfCustomsCode(const QString& Code);

// The question before deleting Count rows, in the interface language.
QString DeleteQuestion(int Count);
inline const char* const kDeleteQuestion =
    "Удалить выделенную позицию ?|Вилучити виділену позицію ?";
inline const char* const kClientInUse =
    "Удаление данных клиента невозможно! \r\nБудет нарушена целостность оформленных сертификатов."
    "|Вилучення даних клієнта неможливе!\r\nБуде порушена цілісність оформлених сертифікатів.";
// True when certificates use any of these clients (ids as text), or when that
// cannot be learned: the deletion is then refused.
bool ClientsInUse(TdmRemote& Remote, const QStringList& ClientIds);
