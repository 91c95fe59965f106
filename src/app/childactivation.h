#pragma once

// A child window that wants to know when it becomes the active child window
// and when another child takes its place. The frame tells it; a box shown
// over the frame (a question, a dialog) does not count as leaving it.
class ChildActivation {
public:
    virtual ~ChildActivation() = default;
    virtual void FormActivate() {}
    virtual void FormDeactivate() {}
};
