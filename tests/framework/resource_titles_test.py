"""The titles the view resources give their controls, read from the sources
the resource compiler turns into the program's resource file: every title
is text a user can read. None is a view's four-character identifier (as in
"Option KSUM"), none a stand-in such as "Spalte 11" or "Schalter 13", every
include names a view resource and every popup's menu is a menu resource,
except for the popups that fill their menu themselves."""

import json
import re
import unittest
from pathlib import Path

RESOURCES = Path(__file__).resolve().parents[2] / "resources"

# Words of four capitals that are no identifiers of ours but the banking
# terms the program speaks of.
TERMS = {"HBCI", "IBAN", "SEPA"}
# Popups that build their menu from the database (accounts, views) and name
# a menu number only for its identity.
OWN_MENU_CLASSES = {"TEigenkontoAllOverviewPopup"}
CODE = re.compile(r"(?<![\w-])[A-Z][A-Z0-9]{3}(?![\w-])")
STAND_IN = re.compile(r"^(Option|Spalte|Schalter|Feld|Knopf|Titel|Text|Label|Button|Item)\s+\S+:?$|"
                      r"\b(TODO|FIXME|XXX|Lorem|Untitled)\b")


def load():
    resources = {}
    for source in sorted(RESOURCES.glob("*.json")):
        for entry in json.loads(source.read_text(encoding="utf-8"))["resources"]:
            resources[(entry["type"], entry["id"])] = (source.name, entry)
    return resources


def titles(view):
    """(what, text) for each text the record gives its view to show."""
    if "title" in view:
        yield "title", view["title"]
    for part, key in (("state", "title"), ("window", "title"), ("staticText", "text")):
        if key in view.get(part, {}):
            yield f"{part} {key}", view[part][key]


class ViewResourceTitles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.resources = load()
        cls.identifiers = {view["id"] for (kind, _), (_, entry) in cls.resources.items() if kind == "view"
                           for view in entry["views"] if "id" in view}

    def views(self):
        for (kind, number), (source, entry) in sorted(self.resources.items(), key=lambda item: item[0][1]):
            if kind == "view":
                for view in entry["views"]:
                    yield f"{source} 'view' {number} ({entry.get('name', '')}) {view.get('id', 'include')!r}", view

    def test_no_title_is_an_identifier_or_a_stand_in(self):
        found = []
        for where, view in self.views():
            for what, text in titles(view):
                codes = [c for c in CODE.findall(text) if c in self.identifiers and c not in TERMS]
                if codes or STAND_IN.search(text.strip()):
                    found.append(f"{where} {what}: {text!r}")
        self.assertEqual(found, [], "\n".join(found))

    def test_includes_and_popup_menus_resolve(self):
        found = []
        for where, view in self.views():
            if "include" in view and ("view", view["include"]) not in self.resources:
                found.append(f"{where} includes the missing 'view' {view['include']}")
            menu = view.get("popup", {}).get("menu", -1)
            if menu != -1 and ("MENU", menu) not in self.resources and view.get("class") not in OWN_MENU_CLASSES:
                found.append(f"{where} shows the missing 'MENU' {menu}")
            elif ("MENU", menu) in self.resources:
                items = self.resources[("MENU", menu)][1].get("items", [])
                empty = [n for n, item in enumerate(items, 1) if not item.get("text", "").strip()]
                if empty:
                    found.append(f"{where} shows 'MENU' {menu} with empty items {empty}")
        self.assertEqual(found, [], "\n".join(found))

    def test_the_check_finds_what_it_is_for(self):
        # The faults the check is for, as they once stood in the sources.
        self.assertTrue(CODE.search("Option KSUM"))
        self.assertIn("KSUM", self.identifiers)
        for text in ("Option KBLS:", "Spalte 11", "Schalter 13"):
            self.assertTrue(STAND_IN.search(text), text)
        for text in ("HBCI-Version:", "Neueste zuerst", "?", "Seite ^p", "SEPA-Lastschrift"):
            self.assertFalse([c for c in CODE.findall(text) if c not in TERMS] or STAND_IN.search(text), text)


if __name__ == "__main__":
    unittest.main()
