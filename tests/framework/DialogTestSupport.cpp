/*
 * Pairs TRecordingDialog's in-class MA_DECLARE_CLASS with its single MA_DEFINE_CLASS, kept out of
 * the shared header.
 */
#include "DialogTestSupport.h"

MA_DEFINE_CLASS(TRecordingDialog, TDialogView)
