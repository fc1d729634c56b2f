#pragma once
// The chat view's document: a list of paragraphs of runs that ends with one empty paragraph.
// Adding the first run of a message drops the oldest paragraph while more than CHAT_MAXLINE
// are held, so the view keeps the latest CHAT_MAXLINE messages in CHAT_MAXLINE + 1 paragraphs.
// A document made with maxLines 0 keeps every paragraph (the help text).
#include <vexilon/chat/chatrun.h>

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace vexilon::chat {

class ChatParagraphModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by RoomChat")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    static constexpr int CHAT_MAXLINE = 10;
    enum Roles { RunsRole = Qt::UserRole + 1, PiecesRole, PlainTextRole };

    explicit ChatParagraphModel(QObject* parent = nullptr, int maxLines = CHAT_MAXLINE);

    // getTextVd: adds run `index` of a message; index 0 starts a new paragraph.
    void addRun(const ChatRun& run, int index);
    void addRuns(const ChatRuns& runs);
    void clear();

    const QList<ChatRuns>& paragraphs() const { return paragraphs_; }
    // The paragraph as text, each picture written as <N>.
    Q_INVOKABLE QString plainText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void addRunQuietly(const ChatRun& run, int runIndex);
    QList<ChatRuns> paragraphs_;
    int maxLines_;
};

// Splits a paragraph's runs into the pieces one wrapping line lays out: words (at the line
// break opportunities of the text, so Chinese breaks between characters) and pictures. Past
// `maxPieces` the rest of the paragraph becomes one text block ("block": true, pictures as
// their codes) that wraps on its own.
inline constexpr int kMaxLayoutPieces = 400;
QVariantList layoutPieces(const ChatRuns& runs, int maxPieces = kMaxLayoutPieces);

}  // namespace vexilon::chat
