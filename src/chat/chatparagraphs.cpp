/*
 * Holds the chat lines as a list model whose last paragraph is kept empty, so the message being
 * filled sits at size - 2. A run with index 0 opens a paragraph and later runs join it, which
 * means the runs of one message must arrive together and in order. Views read a row as raw runs,
 * layout pieces or plain text, each worked out on request from the same stored runs.
 */
#include <vexilon/chat/chatparagraphs.h>

#include <QTextBoundaryFinder>

namespace vexilon::chat {

ChatParagraphModel::ChatParagraphModel(QObject* parent, int maxLines)
    : QAbstractListModel(parent), maxLines_(maxLines)
{
    // The empty end paragraph has to exist from the start: the first message appends a second one
    // and is then written to index 0.
    paragraphs_.append(ChatRuns{});
}

void ChatParagraphModel::addRun(const ChatRun& run, int runIndex)
{
    addRunQuietly(run, runIndex);
    // Worked out after the insertion, because a first run may have removed row 0 and shifted the
    // others.
    const int target = int(paragraphs_.size()) - 2;
    if (target >= 0) {
        const QModelIndex idx = index(target);
        emit dataChanged(idx, idx);
    }
}

void ChatParagraphModel::addRunQuietly(const ChatRun& run, int runIndex)
{
    if (runIndex == 0) {
        // With maxLines_ 10, ten messages make 11 paragraphs. The next first run removes row 0,
        // leaving 10, and the append below brings the count back to 11. With maxLines_ 0 nothing
        // is removed.
        if (maxLines_ > 0 && paragraphs_.size() > maxLines_) {
            beginRemoveRows({}, 0, 0);
            paragraphs_.removeFirst();
            endRemoveRows();
        }
        const int row = int(paragraphs_.size());
        beginInsertRows({}, row, row);
        // This becomes the new empty end; the paragraph that was empty until now receives the
        // message.
        paragraphs_.append(ChatRuns{});
        endInsertRows();
        emit countChanged();
    }
    const int target = int(paragraphs_.size()) - 2;
    if (target < 0)
        return;  // a run without its message's first run: there is no paragraph for it
    paragraphs_[target].append(run);
}

void ChatParagraphModel::addRuns(const ChatRuns& runs)
{
    // The same steps as run by run, with one change notice for the whole message.
    for (int i = 0; i < runs.size(); ++i)
        addRunQuietly(runs[i], i);
    const int target = int(paragraphs_.size()) - 2;
    // An empty message changed nothing, so the paragraph of the previous message must not be
    // reported.
    if (!runs.isEmpty() && target >= 0) {
        const QModelIndex idx = index(target);
        emit dataChanged(idx, idx);
    }
}

void ChatParagraphModel::clear()
{
    beginResetModel();
    // One empty paragraph, not none, because the size - 2 rule depends on it.
    paragraphs_ = {ChatRuns{}};
    endResetModel();
    emit countChanged();
}

QString ChatParagraphModel::plainText(int row) const
{
    if (row < 0 || row >= paragraphs_.size())
        return {};
    QString s;
    for (const ChatRun& r : paragraphs_[row])
        s += r.isPicture() ? QStringLiteral("<%1>").arg(r.emotionId) : r.text;  // a picture as <N>
    return s;
}

int ChatParagraphModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(paragraphs_.size());
}

QVariant ChatParagraphModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= paragraphs_.size())
        return {};
    const ChatRuns& runs = paragraphs_[index.row()];
    switch (role) {
    case RunsRole: {
        QVariantList l;
        for (const ChatRun& r : runs)
            l.append(r.toVariant());
        return l;
    }
    case PiecesRole:
        return layoutPieces(runs);
    case PlainTextRole:
        return plainText(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatParagraphModel::roleNames() const
{
    return {{RunsRole, "runs"}, {PiecesRole, "pieces"}, {PlainTextRole, "plainText"}};
}

// Copies pictures whole and cuts text at its break positions until maxPieces is reached, then puts
// whatever remains into one extra block. A limit of 400 therefore gives at most 401 entries.
QVariantList layoutPieces(const ChatRuns& runs, int maxPieces)
{
    QVariantList out;
    int i = 0;
    for (; i < runs.size(); ++i) {
        const ChatRun& run = runs[i];
        if (run.isPicture()) {
            if (out.size() >= maxPieces)
                break;
            out.append(run.toVariant());
            continue;
        }
        // One piece per line-break opportunity, so a line wraps where the text may break.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, run.text);
        qsizetype start = 0;
        while (start < run.text.size()) {
            if (out.size() >= maxPieces)
                break;
            // For "ab cd" the boundaries 3 and 5 give the pieces "ab " and "cd". If no further
            // boundary is reported, the rest of the run is taken, so start moves forward on every
            // pass and the loop ends.
            qsizetype next = finder.toNextBoundary();
            if (next < 0 || next <= start)
                next = run.text.size();
            QVariantMap piece = run.toVariant();
            piece.insert(QStringLiteral("text"), run.text.mid(start, next - start));
            out.append(piece);
            start = next;
        }
        if (start < run.text.size()) {
            // Too many pieces for one paragraph: the rest goes into one block that wraps
            // by itself, so an oversized message cannot flood the view with items.
            QString rest = run.text.mid(start);
            for (qsizetype j = i + 1; j < runs.size(); ++j)
                rest += runs[j].isPicture() ? QStringLiteral("[img:%1]").arg(runs[j].emotionId) : runs[j].text;
            // The block takes the style of the run that hit the limit; the later runs lose their
            // own.
            QVariantMap block = run.toVariant();
            block.insert(QStringLiteral("text"), rest);
            block.insert(QStringLiteral("block"), true);
            out.append(block);
            return out;
        }
    }
    // Runs are left over here only when the limit was met at a picture, since a text run that
    // meets it has already returned.
    if (i < runs.size()) {
        QString rest;
        QString color = QStringLiteral("#FFFFFF");
        int size = 0;
        // Starts at i so that the picture that did not fit is included as its code. The last text
        // run decides colour and size; white and 0 remain if only pictures are left.
        for (qsizetype j = i; j < runs.size(); ++j) {
            if (runs[j].isPicture()) {
                rest += QStringLiteral("[img:%1]").arg(runs[j].emotionId);
            } else {
                rest += runs[j].text;
                color = runs[j].color;
                size = runs[j].fontSize;
            }
        }
        QVariantMap block = ChatRun::span(rest, color, size).toVariant();
        block.insert(QStringLiteral("block"), true);
        out.append(block);
    }
    return out;
}

}  // namespace vexilon::chat
