// What a screen reader is told of a form's grid widgets, and when it changes.
#include "form.h"
#include "services.h"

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
