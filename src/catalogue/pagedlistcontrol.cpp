/*
 * Loads a list one page at a time into a row model. Subclasses supply the command through
 * pageCommand() and turn the reply into rows in takePage(). load() starts again at page 1,
 * nextPage() continues, and release() drops the request and the rows.
 */
#include <vexilon/catalogue/pagedlistcontrol.h>

#include <vexilon/catalogue/paging.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

namespace vexilon::catalogue {

using webapi::Outcome;
using webapi::WebReply;
using webapi::WebRequest;

PagedListControl::PagedListControl(QObject* parent) : QObject(parent), rows_(this) {}

PagedListControl::~PagedListControl() { delete pending_; }

void PagedListControl::setScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    emit scaleChanged();
}

void PagedListControl::load() {
    rows_.clear();
    curPage_ = 1;
    emit pageChanged();
    setLoading(true);
    requestPage();
}

void PagedListControl::nextPage() {
    // The flag is also the guard: it is cleared before the request, so a second call while the
    // page is loading can't skip a page.
    if (!nextPageShown_) return;
    setNextPageShown(false);
    ++curPage_;
    emit pageChanged();
    requestPage();
}

void PagedListControl::requestPage() {
    // Each request gets an owner object of its own, and the previous one is deleted first, so one
    // owner at most is current.
    delete pending_;
    auto* owner = new QObject(this);
    pending_ = owner;
    WebRequest::send(session::ChatClass::getInstance()->getJsonUrl(), pageCommand(curPage_), owner,
                     [this, owner](const WebReply& r) {
                         owner->deleteLater();
                         setLoading(false);
                         if (r.outcome != Outcome::Success) return;
                         // Rows are taken before total() is read, so a subclass may learn the
                         // total from this same reply.
                         rows_.append(takePage(r.object()));
                         emit pageChanged();
                         if (hasNextPage(total(), curPage_)) setNextPageShown(true);
                     });
    emit pageRequested(curPage_);
}

void PagedListControl::release() {
    delete pending_;
    rows_.clear();
    setLoading(false);
    setNextPageShown(false);
}

void PagedListControl::setLoading(bool on) {
    if (on == loading_) return;
    loading_ = on;
    emit loadingChanged();
}

void PagedListControl::setNextPageShown(bool on) {
    if (on == nextPageShown_) return;
    nextPageShown_ = on;
    emit nextPageShownChanged();
}

}  // namespace vexilon::catalogue
