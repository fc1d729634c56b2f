#pragma once
// What the two paged video lists share: page 1 when the entry animation has ended, the
// loading group until that page's request has ended, the next-page button hidden from its
// press until a reply shows that more pages exist, rows appended and never emptied while the
// panel is open, at most one page request outstanding.

#include <vexilon/catalogue/rowmodel.h>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

namespace vexilon::catalogue {

class PagedListControl : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY scaleChanged)
    Q_PROPERTY(quint32 _curPage READ curPage NOTIFY pageChanged)
    Q_PROPERTY(double _numHistory READ numHistory NOTIFY pageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool nextPageShown READ nextPageShown NOTIFY nextPageShownChanged)
    Q_PROPERTY(vexilon::catalogue::RowModel* myList READ myList CONSTANT)

public:
    explicit PagedListControl(QObject* parent = nullptr);
    ~PagedListControl() override;

    // The rows' scale factor (screen width / design width).
    double scale() const { return scale_; }
    void setScale(double scale);
    quint32 curPage() const { return curPage_; }
    // The total as far as it is known (0 before).
    double numHistory() const { return total().value_or(0); }
    bool loading() const { return loading_; }
    bool nextPageShown() const { return nextPageShown_; }
    RowModel* myList() { return &rows_; }

    // The entry animation has ended: the rows go and page 1 is asked for.
    Q_INVOKABLE virtual void load();
    // The next-page button: hidden at once, then the next page.
    Q_INVOKABLE void nextPage();
    // The exit: rows and the outstanding page request go.
    Q_INVOKABLE virtual void release();

    // The command that asks for `page`.
    virtual QJsonObject pageCommand(quint32 page) const = 0;

signals:
    void scaleChanged();
    void pageChanged();
    void loadingChanged();
    void nextPageShownChanged();
    // A page request has gone out (page 1 once the entry animation has ended).
    void pageRequested(quint32 page);

protected:
    // The rows of a successful page reply (taking any total it carries).
    virtual std::vector<QObject*> takePage(const QJsonObject& reply) = 0;
    virtual std::optional<double> total() const = 0;

private:
    void requestPage();
    void setLoading(bool on);
    void setNextPageShown(bool on);

    double scale_ = 1;
    quint32 curPage_ = 1;
    bool loading_ = true;  // the loading group shows from the opening until page 1 has ended
    bool nextPageShown_ = false;
    RowModel rows_;
    QPointer<QObject> pending_;  // owner of the outstanding page request
};

}  // namespace vexilon::catalogue
