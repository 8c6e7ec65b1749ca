// Typing into a field of a window offscreen with real keys: a click into
// the field, its text selected and deleted, the keys, and Tab to leave it.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "UDialogTEView.h"
#include "UEditText.h"
#include "ui/TextView.h"
#include "ui/Views.h"

namespace banktest {

inline void TypeIntoField(TEditText* field, const char* keys)
{
    ui::SynthesizeClick(field->fHIView, cg::Point{20, 12}, ui::kMouseButtonPrimary, 0);
    ASSERT_NE(field->fFieldEditor, nullptr);
    auto* editor = static_cast<QWidget*>(ui::TextViewEditorWidget(field->fFieldEditor->fHIView));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, keys);
    QTest::keyClick(editor, Qt::Key_Tab);
}

} // namespace banktest
