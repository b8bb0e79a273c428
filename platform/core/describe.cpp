// What a form's grid widgets say to assistive technology, and which of it changed since it was
// last told.
#include "core/form.h"
#include "core/services.h"

namespace platform {

void Form::SetDescriber(std::function<AccessibleText(const Image&)> describe) {
    describe_ = std::move(describe);
    told_.clear();
    RefreshAccessible();
}

AccessibleText Form::Accessible(const Image& image) const {
    AccessibleText t;
    if (describe_) t = describe_(image);
    // Whatever the form says, a press that would be dropped must not be offered.
    t.available = t.available && image.Enabled() && image.Visible() && loaded_ && !BoxOpen();
    return t;
}

void Form::RefreshAccessible() {
    if (!grid_ || !describe_) return;
    // Describing every widget on every event costs a player without a reader CPU for nothing,
    // at the start most of all. A reader that comes later asks for what it needs, and is told
    // of changes from its first refresh on, which its host runs as it arrives.
    if (observer_ && !observer_->AccessibilityListening()) {
        told_.clear();
        return;
    }
    const bool first = told_.empty();
    auto refresh = [&](Image& image) {
        AccessibleText now = Accessible(image);
        AccessibleText& was = told_[image.Index()];
        unsigned changes = 0;
        if (now.name != was.name) changes |= kNameChanged;
        if (now.description != was.description) changes |= kDescriptionChanged;
        if (now.available != was.available) changes |= kAvailableChanged;
        was = std::move(now);
        if (changes && !first && observer_) observer_->AccessibleChanged(image, changes);
    };
    Image* focus = Focused();
    if (focus) refresh(*focus);
    for (const auto& [index, image] : grid_->items_)
        if (image != focus) refresh(*image);
}

}  // namespace platform
