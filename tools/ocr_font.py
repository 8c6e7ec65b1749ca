# Makes the OCR font of the payment forms from Debian's OCR-A font (run by
# fontforge's Python): family "ZentavoOCR", and the letters s, h and y draw
# the OCR line's delimiter symbols chair (U+2441), hook (U+2440) and fork
# (U+2442), which the form printer appends as marks after the fields.
#
#   fontforge -lang=py -script ocr_font.py SOURCE.ttf OUTPUT.ttf
import sys

import fontforge

source, output = sys.argv[1], sys.argv[2]
font = fontforge.open(source)
for letter, symbol in (("s", 0x2441), ("h", 0x2440), ("y", 0x2442)):
    font.selection.select(("unicode",), symbol)
    font.copy()
    font.selection.select(("unicode",), ord(letter))
    font.paste()
font.familyname = "ZentavoOCR"
font.fontname = "ZentavoOCR"
font.fullname = "ZentavoOCR"
# The name table's own entries would otherwise still give the old family.
font.sfnt_names = tuple(name for name in font.sfnt_names if name[1] not in ("Family", "Fullname", "PostScriptName",
                                                                             "Preferred Family", "UniqueID"))
font.generate(output)
