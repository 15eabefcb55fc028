// The main window with its members in reach and its handlers counted.
#pragma once

#include <QAbstractSlider>
#include <map>
#include <string>
#include <vector>

#include "ui/orvane_dlg.h"

namespace orvane::ui::testing {

// One OnHScroll call, recorded before the base handler runs, so the slider's value is the one it
// had at that moment.
struct ScrollEvent {
    int code;
    int sliderValue;  // what the slider answers when asked
    QAbstractSlider* slider;
};

// The using-declarations make the protected members public for tests. Every button and combo
// handler only counts, so none does its real work, while OnHScroll also records the call and then
// forwards it.
class ExposedDlg : public COrvaneDlg {
  public:
    using COrvaneDlg::COrvaneDlg;
    using COrvaneDlg::m_cpOutAudio;
    using COrvaneDlg::m_cpVoice;
    using COrvaneDlg::m_nPreviewChars;
    using COrvaneDlg::m_strPreview;
    using COrvaneDlg::m_strText;

    // find does not insert, so asking about a handler never called gives 0 and leaves the map as
    // it was.
    int Calls(const std::string& handler) const {
        auto found = m_calls.find(handler);
        return found == m_calls.end() ? 0 : found->second;
    }
    const std::vector<ScrollEvent>& Scrolls() const { return m_scrolls; }

  protected:
    void OnBnClickedPreview() override { Count("preview"); }
    void OnBnClickedSave() override { Count("save"); }
    void OnBnClickedOpenFile() override { Count("open"); }
    void OnBnClickedClear() override { Count("clear"); }
    void OnCbnSelchangeVoice() override { Count("voice"); }
    void OnCbnSelchangeFormat() override { Count("format"); }
    void OnHScroll(int code, int position, QAbstractSlider* slider) override {
        Count("scroll");
        m_scrolls.push_back(ScrollEvent{code, slider->value(), slider});
        COrvaneDlg::OnHScroll(code, position, slider);
    }

  private:
    // operator[] starts a missing entry at zero, so a first call counts 1.
    void Count(const std::string& handler) { ++m_calls[handler]; }

    std::map<std::string, int> m_calls;
    std::vector<ScrollEvent> m_scrolls;
};

}  // namespace orvane::ui::testing
