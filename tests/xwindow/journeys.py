#!/usr/bin/python3
"""The program's journeys as a user walks them: real windows, real X input.

Each journey starts the program on an X server of its own (Xvfb with
openbox) with a fresh home, clicks and types only through the X server, and
reads back what the windows show: their titles and, by OCR, their text. A
screenshot of every step goes into the artefact folder; a journey fails at
the first step whose window does not show what it should, whose program has
died, or whose program's log holds a sanitizer report.

    journeys.py --program build/asan/app/zentavo --artefacts DIR [JOURNEY ...]
    journeys.py --list

Exit status: 0 when every journey chosen passed, 1 when one failed, 77
(CTest's skip code) when Xvfb, openbox or xdotool is missing.
"""

from __future__ import annotations

import argparse
import datetime
import importlib.util
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from journey_steps import MAIN_TITLE, Journey, StepFailed, centre, find_phrase, norm, reads  # noqa: E402
from xsession import ProgramDied, SessionError, XSession, missing_tools  # noqa: E402

SKIP = 77
DATA = Path(__file__).resolve().parents[1] / "data" / "journeys"

# The user of every journey.
DATABASE = "Haushalt"
ADMIN = "Erika Muster"
PASSWORD = "geheim12"
# The assistant of the start is one window whose title stays the same from page to page.
ASSISTANT = r"^Bankzugang$"

# An own account at a bank whose check-digit method is 00 (Hamburger
# Sparkasse, 200 505 50); 9290701 is among the Bundesbank's published valid
# numbers of that method, 9290702 differs in the check digit only.
ACCOUNT = {"name": "Girokonto", "holder": ADMIN, "bank_code": "20050550", "bank": "Hamburger Sparkasse",
           "number": "9290701"}
ACCOUNT_NUMBER_TRIES = [
    # (number, accepted, what the save dialog says)
    ("9290702", False, "Die Kontonummer passt nicht zur Prüfziffernmethode der Bank"),
    ("9290701", True, None),
]

JOURNEYS = {}


def journey(name):
    def register(fn):
        JOURNEYS[name] = fn
        return fn
    return register


# --- shared steps -----------------------------------------------------------


def create_database(j: Journey, name=DATABASE, maximise=True):
    """First start to the main window: welcome, new empty database, its name, its administrator.
    The main window is maximised unless `maximise` is false."""
    j.doing("first start")
    j.start()
    j.expect(ASSISTANT, "Willkommen bei Zentavo", timeout=90)
    j.step("welcome")

    j.button(ASSISTANT, "Weiter")
    j.expect(ASSISTANT, "Wie soll die neue Datenbank entstehen", "Leere Datenbank anlegen")
    j.step("new-database-page")

    j.button(ASSISTANT, "Weiter")
    j.window("Wo soll die neue Datenbank liegen")
    j.step("database-name-dialog")
    j.save_file_dialog("Wo soll die neue Datenbank liegen", j.home / name)

    j.expect(ASSISTANT, "Verwalter der Datenbank", "Wiederholung")
    # The page puts the focus into the name field, which shows what is
    # typed while it still has the focus.
    j.type(ADMIN)
    j.expect(ASSISTANT, ADMIN)
    j.step("administrator-name-typed")
    j.key("Tab")
    j.type(PASSWORD)
    j.key("Tab")
    j.type(PASSWORD)
    j.key("Tab")
    j.expect(ASSISTANT, ADMIN)
    j.step("administrator")

    j.button(ASSISTANT, "Fertig")
    j.gone(ASSISTANT)
    # Making the first database (the bank directory read in) takes the
    # sanitized program tens of seconds on a loaded two-core machine.
    main = j.expect(MAIN_TITLE + name + "$", "Wählen Sie links", ADMIN, "Saldo aller Konten", timeout=120)
    if maximise:
        main = j.maximise(main)
    j.step("main-window")
    return main


def open_account_editor(j: Journey):
    j.menu("Eigene Konten", "Neues Konto")
    return j.expect(r"^Konto \d+$", "Bezeichnung", "Kontonummer", "Bankleitzahl")


ACCOUNT_EDITOR = r"^Konto \d+$"


def fill_account(j: Journey, number):
    j.fill(ACCOUNT_EDITOR, "Bezeichnung", ACCOUNT["name"], field_x=200)
    j.key("Tab")
    j.type(ACCOUNT["holder"])
    j.key("Tab")
    j.type(ACCOUNT["bank_code"])
    j.key("Tab")
    # The bank code is looked up as it is left.
    j.expect(ACCOUNT_EDITOR, ACCOUNT["bank"])
    j.fill(ACCOUNT_EDITOR, "Kontonummer", number, field_x=200)
    j.key("Tab")


def create_account(j: Journey):
    """An own account with a right number, saved; the account list shows it."""
    open_account_editor(j)
    fill_account(j, ACCOUNT["number"])
    j.button(ACCOUNT_EDITOR, "Sichern")
    j.gone(ACCOUNT_EDITOR)
    j.expect(r"^Konten$", ACCOUNT["name"], "200 505 50", ACCOUNT["number"])
    j.step("account-saved")


def close_window(j: Journey, title_regex):
    w = j.window(title_regex)
    j.x.close_window(w.id)
    j.gone(title_regex)


# --- the journeys -----------------------------------------------------------


@journey("first_start")
def first_start(j: Journey):
    create_database(j)
    j.doing("look at the new database")
    stored = [p for p in j.home.iterdir() if p.name.startswith(DATABASE)]
    if not stored:
        raise StepFailed(f"no database file named {DATABASE}* in the home: {sorted(os.listdir(j.home))}")
    j.expect(MAIN_TITLE, "Übersicht", "Kontobücher", "Auswertungen")
    j.step("main-window-source-list")


# The editor's pages as a user reads them: each option, label and check box
# titled in words that fit, no option code ("Option KSUM"), no two rows that
# read alike. Without a bank access its page says so once, not on every one
# of its business transactions.
ACCOUNT_EDITOR_PAGES = [
    # (tab, what the page reads)
    ("Anschrift", ["Datum wie eingegeben", "Datum um die Tage W verschoben", "Datum der Bank übernehmen",
                   "Scheck ausgestellt", "Scheck eingereicht"]),
    ("Vorlauf", ["Scheck ausgestellt:", "Scheck eingereicht:", "Zusatztage SEPA-Lastschrift"]),
    ("Bankzugang", ["Geschäftsvorfälle: Kein Bankzugang", "SEPA-Terminsammellastschrift COR1",
                    "SEPA-Terminfirmensammellastschrift", "Terminierte Sammelüberweisung"]),
    # Without an access the page's options are dimmed, and the reader loses
    # dimmed check boxes' titles: the labels are read.
    ("Abruf", ["Abrufart:", "Autorisierung:", "Auszugsquelle:", "Vorgabe Art:"]),
    ("Konto", ["Leistungsart:", "In Gesamtsumme", "In Kontobüchern", "Minus in Listen rot",
               "Negativ farbig", "Wiedervorlage"]),
]
OPTION_CODE = re.compile(r"Option\s*[A-Z]{4}")


def read_account_editor_pages(j: Journey):
    for tab, phrases in ACCOUNT_EDITOR_PAGES:
        j.doing(f"account editor page {tab}")
        w = j.window(ACCOUNT_EDITOR)
        # The page tabs run along the top of the window.
        j.click_text(ACCOUNT_EDITOR, tab, region=(0, 0, w.w, 70))
        w = j.expect(ACCOUNT_EDITOR, *phrases)
        text = j.text(w)
        if OPTION_CODE.search(text):
            raise StepFailed(f"page {tab} shows an option code: {text}")
        # The access page's heading says it, and the line of the access
        # button: twice at most, where each of the 37 rows said it before.
        repeated = len(re.findall(r"Kein\s*Bankzugang", text))
        if repeated > 2:
            raise StepFailed(f"page {tab} says 'Kein Bankzugang' {repeated} times: {text}")
        j.step(f"account-editor-{tab.lower()}")


@journey("own_account")
def own_account(j: Journey):
    create_database(j)
    open_account_editor(j)
    j.step("account-editor")
    read_account_editor_pages(j)
    first, *_ = ACCOUNT_NUMBER_TRIES
    fill_account(j, first[0])
    for number, accepted, says in ACCOUNT_NUMBER_TRIES:
        j.doing(f"account number {number}")
        j.fill(ACCOUNT_EDITOR, "Kontonummer", number, field_x=200)
        j.key("Tab")
        j.expect(ACCOUNT_EDITOR, number)
        j.step(f"number-{number}")
        j.button(ACCOUNT_EDITOR, "Sichern")
        if accepted:
            j.gone(ACCOUNT_EDITOR)
            continue
        j.expect("^Datensatz sichern$", says, "Abbrechen")
        j.step(f"number-{number}-refused")
        j.button("^Datensatz sichern$", "Abbrechen")
        j.gone("^Datensatz sichern$")
        # The editor stays, with what was typed.
        j.expect(ACCOUNT_EDITOR, ACCOUNT["name"], number, ACCOUNT["bank"])
    w = j.expect(r"^Konten$", ACCOUNT["name"], "200 505 50", ACCOUNT["number"])
    # The counter above the list: one account is "1 Konto".
    if not find_phrase(j.words(w, (0, 0, w.w, 60)), "1 Konto", whole_line=True):
        raise StepFailed(f"the account list's counter does not read '1 Konto': {j.text(w, (0, 0, w.w, 60))}")
    j.step("account-list")


# The IBAN follows the account number it was derived from. 370 400 44 with
# 532013000 gives DE89 3704 0044 0532 0130 00, the example of the German
# banks' IBAN brochure; the IBAN of 532013001 is computed here by ISO 13616.
IBAN_BANK = "37040044"
IBAN_NUMBERS = ("532013001", "532013000")
IBAN_PUBLISHED = "DE89370400440532013000"


def german_iban(bank_code, number):
    bban = bank_code + number.zfill(10)
    check = 98 - int(bban + "131400") % 97
    return f"DE{check:02d}{bban}"


@journey("own_account_iban")
def own_account_iban(j: Journey):
    create_database(j)
    open_account_editor(j)
    j.fill(ACCOUNT_EDITOR, "Bezeichnung", ACCOUNT["name"], field_x=200)
    j.key("Tab")
    j.type(ACCOUNT["holder"])
    j.key("Tab")
    j.type(IBAN_BANK)
    j.key("Tab")
    first, second = IBAN_NUMBERS
    old = german_iban(IBAN_BANK, first)
    assert german_iban(IBAN_BANK, second) == IBAN_PUBLISHED
    for number, iban, gone in ((first, old, None), (second, IBAN_PUBLISHED, old)):
        j.doing(f"account number {number}")
        j.fill(ACCOUNT_EDITOR, "Kontonummer", number, field_x=200)
        # On past the IBAN, whose text the focus would show selected.
        j.key("Tab")
        j.key("Tab")
        w = j.expect(ACCOUNT_EDITOR, number, iban, absent=[gone] if gone else ())
        j.step(f"iban-of-{number}")
        text = j.text(w)
        if gone and gone in text.replace(" ", ""):
            raise StepFailed(f"the editor keeps the IBAN of {first} for {number}: {text}")
    j.button(ACCOUNT_EDITOR, "Sichern")
    j.gone(ACCOUNT_EDITOR)
    j.expect(r"^Konten$", ACCOUNT["name"], second)
    j.step("account-saved")

    j.doing("the stored account's number changed")
    j.click_text(r"^Konten$", second, double=True)
    # A stored account's editor is titled by its name.
    stored = "^" + ACCOUNT["name"] + "$"
    j.expect(stored, second, IBAN_PUBLISHED)
    j.fill(stored, "Kontonummer", first, field_x=200)
    j.key("Tab")
    j.key("Tab")
    # The stored IBAN was derived from the stored number: it follows too.
    j.expect(stored, first, old, absent=[IBAN_PUBLISHED])
    j.step("stored-number-changed")
    j.button(stored, "Sichern")
    # A stored account whose number changed at the same bank says so.
    j.expect("^Datensatz sichern$", "Die Kontonummer wurde geändert, die Bank aber nicht")
    j.step("stored-number-changed-question")


# Categories: three ways to the new-category editor, each used for several
# in a row, as one does when setting up a household's categories.
CATEGORY_WAYS = {
    "categories_from_list_window": "list-context-menu",
    "categories_from_menu": "menu",
    "categories_from_source_list": "source-list-context-menu",
}
CATEGORY_NAMES = ["Lebensmittel", "Miete", "Gehalt"]
CATEGORY_EDITOR = r"^Kategorie \d+$"
CATEGORY_LIST = r"^Kategorien$"


# The source list sits at the main window's left; its groups' triangles at this x.
SOURCE_LIST_WIDTH = 230
TRIANGLE_X = 12


def source_list_words(j: Journey):
    main = j.main_window()
    return main, j.words(main, (0, 30, SOURCE_LIST_WIDTH, main.h - 160))


def toggle_group(j: Journey, group):
    """Folds or unfolds a group of the source list by its triangle."""
    main, words = source_list_words(j)
    boxes = find_phrase(words, group, whole_line=True)
    if not boxes:
        raise StepFailed(f"no group {group!r} in the source list")
    j.x.click(main.x + TRIANGLE_X, centre(boxes[0])[1])
    time.sleep(0.5)


def source_list_item(j: Journey, phrase):
    """The screen box of the source list's item `phrase`, the lowest when several read so."""
    for group in (None, "Auswertungen", "Aufträge", "Sichten"):
        if group:
            # A user who does not scroll folds the groups above away.
            toggle_group(j, group)
        _main, words = source_list_words(j)
        boxes = find_phrase(words, phrase, whole_line=True)
        if boxes:
            return sorted(boxes, key=lambda b: b[1])[-1]
    raise StepFailed(f"no item {phrase!r} in the source list")


def selected_or_shown_source_list_item(j: Journey, phrase):
    """The screen box of the source list's item `phrase`, also while it is the selected row (whose
    blue band the first reading misses)."""
    main = j.main_window()
    region = (0, 30, SOURCE_LIST_WIDTH, main.h - 160)
    boxes = find_phrase(j.words_thresholded(main, region), phrase, whole_line=True)
    if boxes:
        return sorted(boxes, key=lambda b: b[1])[-1]
    return source_list_item(j, phrase)


def new_category_by(j: Journey, way, name):
    shoot = f"{name}-{way}"
    if way == "list-context-menu":
        w = j.window(CATEGORY_LIST)
        # An empty place in the list, below its rows.
        j.context_menu(CATEGORY_LIST, None, "Neue Kategorie", at=(w.w // 4, w.h - 60), shoot=shoot)
    elif way == "menu":
        # The list window's own menu, in the menu bar while that window is open.
        j.menu("Kategorien", "Neue Kategorie", shoot=shoot)
    elif way == "source-list-context-menu":
        box = selected_or_shown_source_list_item(j, "Kategorien")
        before = j.menus_open()
        j.x.click(*centre(box), button=3)
        j.choose(before, "Neue Kategorie", shoot=shoot)
    else:
        raise ValueError(way)


def make_categories(j: Journey, way):
    create_database(j)
    j.menu("Datenbank", "Kategorien")
    j.expect(CATEGORY_LIST, "0 Kategorien")
    # Out of the way of the main window's source list.
    j.move_window(CATEGORY_LIST, (1000, 300))
    j.step("category-list")
    made = []
    for name in CATEGORY_NAMES:
        j.doing(f"category {name} by {way}")
        new_category_by(j, way, name)
        j.doing(f"category {name} by {way}: wait for its editor")
        j.expect(CATEGORY_EDITOR, "Bezeichnung", "Priorität")
        j.step(f"{name}-editor")
        j.fill(CATEGORY_EDITOR, "Bezeichnung", name, field_x=140)
        j.key("Tab")
        j.button(CATEGORY_EDITOR, "Sichern")
        j.gone(CATEGORY_EDITOR)
        made.append(name)
        if not j.windows(CATEGORY_LIST):
            j.menu("Datenbank", "Kategorien")
        # The counter says "1 Kategorie", "2 Kategorien".
        j.expect(CATEGORY_LIST, f"{len(made)} " + ("Kategorie" if len(made) == 1 else "Kategorien"), *made)
        j.step(f"{name}-saved")


for _name, _way in CATEGORY_WAYS.items():
    journey(_name)(lambda j, way=_way: make_categories(j, way))


# A household's categories used from start to finish: made, still there
# after a restart, assigned to an entry by their typed name, an entry split
# between two of them, and the category report's sums read back.
RENT = ("Vermieter", "750,00", "Miete Januar")
SHOPPING = ("Wochenmarkt", "100,00", "Einkauf Samstag")
# The shopping entry split: 60,00 groceries, the rest of 40,00 to the rent's category.
SPLIT = [("Lebensmittel", "60,00"), ("Miete", "40,00")]
# Made from the assign dialog, by the name typed for it.
NEW_CATEGORY = "Nebenkosten"


def restart_program(j: Journey):
    """Quits the program and starts it again on the same home, logged in to the last database."""
    quit_program(j)
    j.doing("start again")
    j.start()
    j.expect(ASSISTANT, "Zuletzt benutzte Datenbank öffnen", DATABASE, timeout=90)
    j.step("started-again")
    j.click_text(ASSISTANT, "Zuletzt benutzte Datenbank öffnen")
    j.button(ASSISTANT, "Weiter")
    main = answer_passwords(j, MAIN_TITLE + DATABASE + "$")
    return j.maximise(main)


def open_entry(j: Journey, payee, purpose):
    """The editor of the book's entry `payee`, opened from the entries menu."""
    j.click_text(MAIN_TITLE, payee)
    j.menu("Einträge", "Eintrag öffnen")
    editor = f"^.*{payee}: {purpose}$"
    j.expect(editor, payee, purpose, "Betrag")
    return editor


def click_split_ok(j: Journey, title):
    """Clicks the split editor's OK, which stands right of "OK und weiter".

    Read alone, the default button's frame can hide its "OK", and the "OK"
    of "OK und weiter" is then the one found: only the part right of that
    button is read.
    """
    w = j.window(title)
    okwe = j.locate(title, "OK und weiter")
    left = int(okwe[0] + okwe[2] - w.x) + 4
    top = max(0, int(okwe[1] - w.y) - 12)
    j.click_text(title, "OK", region=(left, top, w.w - left, int(okwe[3]) + 24))


def show_categories_tab(j: Journey, editor):
    """The editor's page of the entry's categories, chosen by its tab."""
    j.click_text(editor, "Kategorien", whole_line=False)


@journey("categories_end_to_end")
def categories_end_to_end(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    j.menu("Datenbank", "Kategorien")
    j.expect(CATEGORY_LIST, "0 Kategorien")
    j.move_window(CATEGORY_LIST, (1000, 300))
    for count, name in enumerate(CATEGORY_NAMES, 1):
        j.doing(f"category {name}")
        new_category_by(j, "list-context-menu", name)
        j.expect(CATEGORY_EDITOR, "Bezeichnung", "Priorität")
        j.fill(CATEGORY_EDITOR, "Bezeichnung", name, field_x=140)
        j.key("Tab")
        j.button(CATEGORY_EDITOR, "Sichern")
        j.gone(CATEGORY_EDITOR)
        j.expect(CATEGORY_LIST, f"{count} " + ("Kategorie" if count == 1 else "Kategorien"), name)
    j.step("categories-made")
    # Left open, the category window comes back at the next login, and the
    # main window then now and then stays unmapped (filed apart).
    close_window(j, CATEGORY_LIST)

    j.doing("restart")
    restart_program(j)
    j.doing("the source list's categories after the restart")
    j.x.click(*centre(selected_or_shown_source_list_item(j, "Kategorien")))
    j.expect(MAIN_TITLE, *CATEGORY_NAMES)
    j.step("categories-after-restart")

    j.doing("entries to assign")
    open_account_book(j)
    for payee, amount, purpose in (RENT, SHOPPING):
        new_entry(j, payee, amount, purpose)
        j.expect(MAIN_TITLE, payee, purpose)
    j.step("entries-in-book")

    payee, amount, purpose = RENT
    j.doing(f"assign Miete to {payee} by its typed name")
    j.click_text(MAIN_TITLE, payee)
    j.menu("Einträge", "Kategorie zuweisen")
    dialog = r"^Kategorie zuordnen$"
    j.expect(dialog, "Kategorie:", "Zuordnen")
    j.fill(dialog, "Kategorie:", "Miete", field_x=150)
    j.key("Tab")
    j.expect(dialog, "Miete")
    j.step("category-typed")
    j.button(dialog, "Zuordnen")
    j.gone(dialog)
    editor = open_entry(j, payee, purpose)
    show_categories_tab(j, editor)
    j.expect(editor, "Miete", amount, absent=["Kategorie 1"])
    j.step("category-assigned")
    j.button(editor, "OK")
    j.gone(editor)

    payee, amount, purpose = SHOPPING
    j.doing(f"split {payee} in the entry editor")
    editor = open_entry(j, payee, purpose)
    show_categories_tab(j, editor)
    w = j.window(editor)
    before = {x.id for x in j.windows()}
    # An empty place in the editor's list of splits, below the tab and its first row.
    tab = j.locate(editor, "Kategorien")
    j.context_menu(editor, None, "Neue Aufteilung", at=(tab[0] - w.x + 40, tab[1] - w.y + 70))
    split = j.new_window(before, reading="Kategorie:")
    # The one editor shows split after split, each titled by its number.
    title = r"^Aufteilung \d+$"
    (first_name, first_part), (rest_name, rest_part) = SPLIT
    j.fill(title, "Kategorie:", first_name, field_x=150)
    j.key("Tab")
    j.fill(title, "Betrag:", first_part, field_x=150)
    j.expect(title, first_name, first_part)
    j.step(f"split-{first_name}")
    j.button(title, "OK und weiter")
    j.doing("the next split in the same editor, the entry's rest filled in")
    j.expect(editor, first_name, first_part)
    j.expect(title, "Kategorie:", rest_part, absent=[first_name])
    if not any(x.id == split.id for x in j.windows(title)):
        raise StepFailed(f"the split editor closed instead of going on; open: {j.titles()}")
    j.step("split-next")
    j.fill(title, "Kategorie:", rest_name, field_x=150)
    j.key("Tab")
    # The category's rule proposes its share of the whole entry: the rest is typed.
    j.fill(title, "Betrag:", rest_part, field_x=150)
    j.expect(title, rest_name, rest_part)
    j.step(f"split-{rest_name}")
    # OK for the split that uses up the rest stores it and ends the splitting.
    click_split_ok(j, title)
    j.gone_id(split.id)
    j.expect(editor, *[x for pair in SPLIT for x in pair])
    j.step("entry-split")
    j.button(editor, "OK")
    j.gone(editor)

    j.doing("the category report of both entries")
    j.click_text(MAIN_TITLE, RENT[0])
    j.key("ctrl+a")
    j.menu("Einträge", "Kategoriebericht")
    report = r"^Kategorienbericht vom "
    # Miete: 750,00 assigned and 40,00 of the split; Lebensmittel 60,00; all 850,00.
    j.expect(report, "Miete 2 790,00", "Lebensmittel 1 60,00", "Gesamt 3 850,00", absent=["Gehalt"], timeout=60)
    j.step("category-report")
    close_window(j, report)

    payee, amount, purpose = RENT
    j.doing("a new category named from the assign dialog's Neu")
    j.click_text(MAIN_TITLE, payee)
    j.menu("Einträge", "Kategorie zuweisen")
    j.expect(dialog, "Kategorie:", "Zuordnen")
    j.click_text(dialog, "Neu")
    name_dialog = r"^Name$"
    j.expect(name_dialog, "Name:")
    # A name a category has already is refused, and the dialog stays.
    j.fill(name_dialog, "Name:", "Miete")
    before = {x.id for x in j.windows()}
    j.button(name_dialog, "OK")
    refused = j.new_window(before, reading="Dieser Name kann nicht verwendet werden")
    j.step("category-name-taken")
    j.key("Return")
    j.gone_id(refused.id)
    j.fill(name_dialog, "Name:", NEW_CATEGORY)
    j.step("category-named")
    j.button(name_dialog, "OK")
    j.gone(name_dialog)
    j.expect(dialog, NEW_CATEGORY, absent=["Kategorie 4"])
    j.step("category-new-in-dialog")
    j.button(dialog, "Zuordnen")
    j.gone(dialog)
    editor = open_entry(j, payee, purpose)
    show_categories_tab(j, editor)
    j.expect(editor, NEW_CATEGORY, "Miete", amount)
    j.step("category-new-assigned")
    j.button(editor, "OK")
    j.gone(editor)


# --- entries in the account book ----------------------------------------------

ENTRY_EDITOR_NEW = r"^Neuer Eintrag"
# Entries typed in by hand: (payee, amount, purpose).
ENTRIES = [
    ("Stadtwerke", "84,50", "Abschlag Strom"),
    ("Bäckerei Korn", "12,30", "Brötchen"),
]


def open_account_book(j: Journey, account=ACCOUNT["name"]):
    """The account's book in the main window, chosen in the source list under "Kontobücher"."""
    _main, words = source_list_words(j)
    if not find_phrase(words, account, whole_line=True):
        # A new account's book comes in a folded group.
        toggle_group(j, "Kontobücher")
    j.x.click(*centre(source_list_item(j, account)))
    return j.expect(MAIN_TITLE, "Empfänger", "Verwendungszweck")


def type_entry(j: Journey, payee, amount, purpose):
    """A new turnover from the Neu menu, its counter-party, amount and purpose typed in."""
    j.menu("Neu", "Umsatz")
    j.expect(ENTRY_EDITOR_NEW, "Gegenkonto", "Betrag", ACCOUNT["name"])
    j.fill(ENTRY_EDITOR_NEW, "Gegenkonto", payee, field_x=260)
    j.key("Tab")
    j.fill(ENTRY_EDITOR_NEW, "Betrag", amount, field_x=230)
    j.key("Tab")
    j.fill(ENTRY_EDITOR_NEW, "Verwendungszweck", purpose, field_x=260)
    j.key("Tab")


def new_entry(j: Journey, payee, amount, purpose):
    type_entry(j, payee, amount, purpose)
    j.expect(ENTRY_EDITOR_NEW, payee, amount, purpose)
    j.step(f"entry-{payee}-typed")
    j.button(ENTRY_EDITOR_NEW, "OK")
    j.gone(ENTRY_EDITOR_NEW)


@journey("account_book_entries")
def account_book_entries(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    open_account_book(j)
    j.step("account-book")
    for payee, amount, purpose in ENTRIES:
        j.doing(f"new entry {payee}")
        new_entry(j, payee, amount, purpose)
        j.expect(MAIN_TITLE, payee, purpose)
        j.step(f"entry-{payee}-in-book")

    payee, _amount, purpose = ENTRIES[0]
    editor = f"^.*{payee}: {purpose}$"
    j.doing(f"open entry {payee} by a double click")
    j.click_text(MAIN_TITLE, payee, double=True)
    try:
        j.window(editor, timeout=15)
    except StepFailed:
        j.problem(f"a double click on the row of {payee!r} opens no editor")
        j.menu("Einträge", "Eintrag öffnen")
    j.expect(editor, payee, purpose, "Betrag")
    j.step("entry-editor")
    changed = purpose + " Januar"
    j.fill(editor, "Verwendungszweck", changed, field_x=260)
    j.key("Tab")
    j.fill(editor, "Betrag", "90,00", field_x=230)
    j.key("Tab")
    j.button(editor, "OK")
    j.gone(editor)
    j.expect(MAIN_TITLE, payee, changed)
    j.step("entry-edited")

    gone_payee, _amount, gone_purpose = ENTRIES[1]
    j.doing(f"delete entry {gone_payee}")
    j.click_text(MAIN_TITLE, gone_payee)
    before = {w.id for w in j.windows()}
    j.menu("Einträge", "Eintrag löschen")
    alert = j.new_window(before, reading="Einträge löschen")
    j.step("delete-question")
    j.button(alert, "Löschen")
    j.gone_id(alert.id)
    j.expect(MAIN_TITLE, payee, changed, absent=[gone_payee, gone_purpose])
    j.step("entry-deleted")


# --- a manual booking, booked by hand -------------------------------------------

BOOKED = ("Stadtwerke", "84,50", "Abschlag Strom")


@journey("booked_entry")
def booked_entry(j: Journey):
    """A turnover typed in and booked by hand keeps its booked state and date, and the total balance follows."""
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    open_account_book(j)
    payee, amount, purpose = BOOKED
    j.doing("new turnover")
    type_entry(j, payee, amount, purpose)
    # A new entry's title names its kind in words, not by its number.
    j.window(ENTRY_EDITOR_NEW + " Umsatz \\d+$")
    j.expect(ENTRY_EDITOR_NEW, "nicht gebucht")
    j.doing("book it by hand")
    today = time.strftime("%d.%m.%Y")
    j.click_text(ENTRY_EDITOR_NEW, "nicht gebucht")
    # Booked: the booking and value dates start at the entry's date.
    j.expect(ENTRY_EDITOR_NEW, "Gebucht am", "Valuta", f"Gebucht am: {today}", f"Valuta: {today}")
    j.step("booked-box-off")
    booked_on = time.strftime("%d.%m.%Y", time.localtime(time.time() - 86400))
    box = j.locate(ENTRY_EDITOR_NEW, "Gebucht am")
    j.x.click(box[0] + box[2] + 60, centre(box)[1])
    j.x.key("ctrl+a")
    j.type(booked_on)
    j.key("Tab")
    j.expect(ENTRY_EDITOR_NEW, payee, amount, f"Gebucht am: {booked_on}")
    j.step("booked-typed")
    j.button(ENTRY_EDITOR_NEW, "OK")
    j.gone(ENTRY_EDITOR_NEW)
    j.expect(MAIN_TITLE, payee, purpose)
    j.step("booked-in-book")

    j.doing("reopen the booked entry")
    editor = f"^.*{payee}: {purpose}$"
    j.click_text(MAIN_TITLE, payee)
    j.menu("Einträge", "Eintrag öffnen")
    j.expect(editor, payee, purpose, f"Gebucht am: {booked_on}", f"Valuta: {today}")
    j.step("booked-reopened")
    close_window(j, editor)
    # A turnover adds to the balance.
    j.expect(MAIN_TITLE, f"Saldo aller Konten: {amount} EUR")
    j.step("booked-balance")


# --- the main window's "Neu" button ---------------------------------------------

NEW_TRANSFER = r"^Neuer Eintrag SEPA-Überweisung \d+$"


@journey("new_entry_button")
def new_entry_button(j: Journey):
    """The "Neu" button makes a transfer of the first own account; a new entry can be undone until it is stored."""
    main = create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    j.doing("the Neu button")
    j.click_text(MAIN_TITLE, "Neu", whole_line=False, region=(0, main.h - 120, main.w // 2, 120))
    # An account that takes SEPA transfers makes the domestic transfer a SEPA one.
    j.expect(NEW_TRANSFER, "Betrag", "Verwendungszweck", ACCOUNT["name"])
    j.step("new-transfer")
    j.doing("undo the new entry")
    # With the editor in front, the main window's menu bar folds its menus
    # behind its "»".
    main = j.window(MAIN_TITLE)
    before = j.menus_open()
    chevron = [x for x in j.words(main, (main.w - 60, 0, 60, 60)) if "»" in x[0]]
    if not chevron:
        raise StepFailed("no » in the main window's menu bar")
    j.x.click(*centre(chevron[0][1:5]))
    j.choose(before, "Bearbeiten", "„Überweisung“ widerrufen", shoot="undo-new")
    j.gone(NEW_TRANSFER)
    j.step("new-transfer-undone")


# --- statements from an MT940 file --------------------------------------------

STATEMENT = DATA / "girokonto-november.sta"
REVIEW = r"^Neue Umsätze: " + ACCOUNT["name"] + "$"
READER = Path(__file__).resolve().parents[1] / "support" / "mt940_reader.py"


def closing_balance_text(path):
    """The file's last closing balance as the program shows amounts ("3.454,10"), read by
    the tests' independent MT940 reader."""
    cents = [c for tag, _, c in statement_frame(path) if tag == "62F"][-1]
    return ("-" if cents < 0 else "") + amount_text(abs(cents))[:-1]


def import_statement(j: Journey):
    """The fixture imported through the database menu; the review window shows its turnovers."""
    j.menu("Datenbank", "MT940-Datei importieren")
    j.step("import-file-dialog")
    j.save_file_dialog("MT940-Datei importieren", STATEMENT)
    # One debit and one credit in the file; the narrow column cuts their kinds short.
    return j.expect(REVIEW, "neue Umsätze", "Belast", "Gutsc", "Alle übernehmen", timeout=60)


def take_over_statement(j: Journey):
    j.button(REVIEW, "Alle übernehmen")
    j.expect(REVIEW, "0 neue Umsätze")
    j.step("turnovers-taken-over")
    close_window(j, REVIEW)


@journey("mt940_import")
def mt940_import(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    import_statement(j)
    j.step("review-window")
    take_over_statement(j)
    open_account_book(j)
    balance = closing_balance_text(STATEMENT)
    j.expect(MAIN_TITLE, "Einkauf Wochenmarkt", "Gehalt November", f"Saldo aller Konten: {balance} EUR")
    j.step("account-book-after-import")


# --- the counter-party of imported bookings ----------------------------------

def german_iban(bank_code, account):
    """The IBAN of a German bank code and account number (ISO 13616: DE, two check digits, BBAN)."""
    bban = bank_code + account.rjust(10, "0")
    check = 98 - int(bban + "131400") % 97
    return f"DE{check:02d}{bban}"


PAYEES = {
    # payee: (purpose, BIC or bank code, IBAN or account number)
    "MARKTHALLE GMBH": ("Einkauf Wochenmarkt", "HASPDEHHXXX", german_iban("20050550", "1234567")),
    "ARBEITGEBER AG": ("Gehalt Vormonat", "37040044", "0532013000"),
}


def payee_statement(home):
    """A statement of last month, written into the home: 1.000,00 opening balance against the
    new account's 0,00, a debit of 45,90 whose ?31 IBAN and ?32/?33 name run over two lines
    each, a credit of 2.500,00 with a bank code and an old account number, and a standing
    order's debit of 800,00 (business code 117) with a name alone."""
    today = datetime.date.today()
    first = (today.replace(day=1) - datetime.timedelta(days=1)).replace(day=1)
    opening, debit, credit = (first + datetime.timedelta(days=d) for d in (1, 3, 15))
    ymd = lambda d: d.strftime("%y%m%d")  # noqa: E731
    md = lambda d: d.strftime("%m%d")  # noqa: E731
    (purpose1, bic1, iban1), (purpose2, bank2, account2) = PAYEES["MARKTHALLE GMBH"], PAYEES["ARBEITGEBER AG"]
    lines = [
        ":20:STARTUMS", ":25:" + ACCOUNT["bank_code"] + "/" + ACCOUNT["number"], ":28C:1/1",
        f":60F:C{ymd(opening)}EUR1000,00",
        f":61:{ymd(debit)}{md(debit)}D45,90NMSCNONREF",
        f":86:005?00LASTSCHRIFT?20SVWZ+{purpose1}?30{bic1}?31{iban1[:10]}",
        f"{iban1[10:]}?32MARKTHAL",
        "LE?33 GMBH",
        f":61:{ymd(credit)}{md(credit)}C2500,00NMSCNONREF",
        f":86:051?00GUTSCHRIFT?20SVWZ+{purpose2}?30{bank2}?31{account2}?32ARBEITGEBER AG",
        f":61:{ymd(credit)}{md(credit)}D800,00NMSCNONREF",
        ":86:117?00DAUERAUFTRAG?20SVWZ+Miete?32VERMIETER GMBH",
        f":62F:C{ymd(credit)}EUR2654,10", "-",
    ]
    path = home / "kontoauszug-vormonat.sta"
    path.write_bytes(("\r\n".join(lines) + "\r\n").encode("latin-1"))
    return path


@journey("import_statement_payee")
def import_statement_payee(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    statement = payee_statement(j.home)
    j.doing("import a statement whose bookings name their counter-parties")
    j.menu("Datenbank", "MT940-Datei importieren")
    j.save_file_dialog("MT940-Datei importieren", statement)
    j.expect(REVIEW, "neue Umsätze", "Alle übernehmen", timeout=60)
    j.step("review-window")
    take_over_statement(j)

    j.doing("read the payees in the account book")
    open_account_book(j)
    j.expect(MAIN_TITLE, *PAYEES, *(purpose for purpose, _, _ in PAYEES.values()))
    j.step("account-book-payees")
    payee = "MARKTHALLE GMBH"
    purpose, bic, iban = PAYEES[payee]
    editor = f"^.*{payee}: .*$"
    j.click_text(MAIN_TITLE, payee, double=True)
    j.expect(editor, payee, iban, "Hamburger Sparkasse", timeout=30)
    j.step("entry-editor-counter-party")
    j.button(editor, "Abbrechen")
    j.gone(editor)

    # Business code 117 (a standing order's booking) is a SEPA credit transfer,
    # whose kind leads the editor's title.
    j.doing("open the standing order's booking")
    editor = "^SEPA-Überweisung VERMIETER GMBH: Miete"
    j.click_text(MAIN_TITLE, "VERMIETER GMBH", double=True)
    j.expect(editor, "VERMIETER GMBH", "800,00", timeout=30)
    j.step("standing-order-booking")
    j.button(editor, "Abbrechen")
    j.gone(editor)

    j.doing("read the income of last month")
    j.click_text(MAIN_TITLE, "Einnahmen und")
    j.expect(MAIN_TITLE, "Summe der Einnahmen", "Dieser Monat")
    before = j.menus_open()
    j.click_text(MAIN_TITLE, "Dieser Monat")
    j.choose(before, "Letzter Monat")
    # The opening balance's correction (1.000,00) moves the balance but is no income.
    j.expect(MAIN_TITLE, "Letzter Monat", "Gehalt Vormonat", "Summe der Einnahmen 2.500,00",
             absent=["Ausgleichsbuchung", "3.500,00"])
    j.step("income-evaluation")


@journey("review_double_click_and_close")
def review_double_click_and_close(j: Journey):
    """In the review a double click on a booking presses the default button, which takes the
    booking over; closing the review with a booking not taken over asks first."""
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    statement = payee_statement(j.home)
    j.menu("Datenbank", "MT940-Datei importieren")
    j.save_file_dialog("MT940-Datei importieren", statement)
    j.expect(REVIEW, "neue Umsätze", "MARKTHALLE GMBH", "ARBEITGEBER AG", "Alle übernehmen", timeout=60)
    j.step("review-window")

    j.doing("double-click a booking in the review")
    j.click_text(REVIEW, "MARKTHALLE GMBH", double=True)
    j.expect(REVIEW, "ARBEITGEBER AG", absent=["MARKTHALLE GMBH"])
    j.step("booking-taken-over-by-double-click")

    j.doing("close the review with a booking not taken over")
    ids = {w.id for w in j.windows()}
    j.x.close_window(j.window(REVIEW).id)
    question = j.new_window(ids, timeout=30, reading="weder übernommen")
    j.step("close-question")
    j.button(question, "Abbrechen")
    j.gone_id(question.id)
    j.expect(REVIEW, "ARBEITGEBER AG")
    j.step("review-kept-open")
    ids = {w.id for w in j.windows()}
    j.x.close_window(j.window(REVIEW).id)
    question = j.new_window(ids, timeout=30, reading="weder übernommen")
    j.button(question, "Schließen")
    j.gone(REVIEW)
    open_account_book(j)
    j.expect(MAIN_TITLE, "MARKTHALLE GMBH", absent=["ARBEITGEBER AG"])
    j.step("account-book-holds-the-taken-booking")


# --- reports printed to PDF ----------------------------------------------------

def show_account_book(j: Journey):
    open_account_book(j)
    # Printing prints the view that has the focus.
    j.click_text(MAIN_TITLE, "Gehalt November")
    return MAIN_TITLE


def show_category_report(j: Journey):
    open_account_book(j)
    j.click_text(MAIN_TITLE, "Gehalt November")
    j.menu("Einträge", "Kategoriebericht")
    j.expect(r"^Kategorienbericht vom ", "Bezeichnung", "Gesamt")
    return r"^Kategorienbericht vom "


def amount_text(cents):
    """Hundredths as the program writes a signed amount ("1.000,00+", "45,90-")."""
    euros = f"{abs(cents) // 100:,}".replace(",", ".")
    return f"{euros},{abs(cents) % 100:02d}{'-' if cents < 0 else '+'}"


def statement_frame(path):
    """The fixture's opening balance, turnovers and closing balance as (tag, YYMMDD, cents), read by
    the tests' independent MT940 reader for the amounts and from the file for the dates."""
    out = subprocess.run([sys.executable, str(READER), "--frame", str(path)], check=True,
                         capture_output=True, text=True).stdout
    amounts = [(line.split("\t")[0], int(line.split("\t")[1])) for line in out.splitlines()]
    dates = re.findall(r"^:(60F|61|62F):[CD]?(\d{6})", path.read_text(encoding="latin-1"), re.M)
    assert [t for t, _ in dates] == [t for t, _ in amounts], (dates, amounts)
    return [(tag, date, cents) for (tag, cents), (_, date) in zip(amounts, dates)]


def pdf_pages(pdf):
    """Each page of the PDF as pdftotext -layout reads it."""
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True).stdout
    count = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    return [subprocess.run(["pdftotext", "-layout", "-f", str(n), "-l", str(n), str(pdf), "-"],
                           capture_output=True, text=True).stdout for n in range(1, count + 1)]


def check_account_book_printout(pdf):
    """Every booking of the fixture on one line of one page with its date, purpose and amount; the bank's
    balance rows (opening and closing balance of the file) with the bank's amounts; every page's header
    names the account."""
    pages = pdf_pages(pdf)
    lines = [line for page in pages for line in page.splitlines()]
    purposes = iter(re.findall(r"SVWZ\+([^?]*)", STATEMENT.read_text(encoding="latin-1")))
    faults = []
    for tag, date, cents in statement_frame(STATEMENT):
        shown = f"{date[4:6]}.{date[2:4]}.20{date[0:2]}"
        if tag == "61":
            wanted = [shown, next(purposes), amount_text(cents)]
        else:
            wanted = ["Saldo", amount_text(cents)]
        if not any(all(w in line for w in wanted) for line in lines):
            faults.append(f"no line reads {wanted}")
    for n, page in enumerate(pages, 1):
        header = next((line for line in page.splitlines() if line.strip()), "")
        if ACCOUNT["name"] not in header:
            faults.append(f"the header of page {n} does not name the account: {header!r}")
    if faults:
        raise StepFailed(f"the printout {pdf}: {'; '.join(faults)}; it reads: {pages!r}")


# name: (how it is shown, what its printout must read, how its layout is checked)
REPORTS = {
    "print_account_book": (show_account_book, ["Einkauf Wochenmarkt", "Gehalt November"],
                           check_account_book_printout),
    "print_category_report": (show_category_report, ["Kategorien für", "Gesamt"], None),
}


def print_to_pdf(j: Journey, window, pdf):
    before = {w.id for w in j.windows()}
    j.menu("Ablage", "Drucken", window=window)
    # The dialog has its parent's title: it is known by its id.
    dialog = j.new_window(before, reading="Ausgabedatei")
    j.step("print-dialog")
    j.expect(dialog, "In PDF-Datei drucken")
    box = j.locate(dialog, "Ausgabedatei:")
    j.x.click(int(box[0] + box[2] + 80), centre(box)[1])
    j.key("ctrl+a")
    j.type(str(pdf))
    j.button(dialog, "Drucken")
    j.gone_id(dialog.id)
    j.wait_file(pdf, timeout=60)


def print_report(j: Journey, show, must_read, check):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    import_statement(j)
    take_over_statement(j)
    window = show(j)
    j.step("report")
    pdf = j.home / "bericht.pdf"
    print_to_pdf(j, window, pdf)
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, text=True).stdout
    missing = [p for p in must_read if norm(p) not in norm(text)]
    if missing:
        raise StepFailed(f"the printout {pdf} lacks {missing}; it reads: {text[:600]!r}")
    shutil.copy(pdf, j.x.artefacts / pdf.name)
    if check:
        check(pdf)
    j.step("printed")


for _name, (_show, _must, _check) in REPORTS.items():
    journey(_name)(lambda j, show=_show, must=_must, check=_check: print_report(j, show, must, check))


# --- whole-database backup and restore ----------------------------------------

BACKUP_PASSWORD = "sicher34"
RESTORED = "Wiederhergestellt"


def quit_program(j: Journey):
    """Ctrl+Q; the program ends with status 0. When it does not, that is noted and it is stopped."""
    j.quit_key()
    try:
        status = j.wait_exit(40)
    except StepFailed as e:
        j.problem(f"Ctrl+Q did not end the program: {e}")
        j.x.stop_program()
        return
    if status != 0:
        raise StepFailed(f"the program ended with status {status} on Ctrl+Q")


def answer_passwords(j: Journey, until_title, timeout=120):
    """Answers the login and password prompts that come until a window titled `until_title` shows."""
    deadline = time.monotonic() + timeout
    answered = set()
    while time.monotonic() < deadline:
        for w in j.windows():
            if re.search(until_title, w.title):
                return w
            if w.id in answered:
                continue
            if w.title == "Anmelden":
                j.expect("^Anmelden$", "Kennwort", ADMIN)
                j.step("login")
                # As a user does: a click into the password field, the
                # password, Return for the default button.
                label = j.locate("^Anmelden$", "Kennwort:")
                j.x.click(label[0] + label[2] + 120, label[1] + label[3] // 2)
                j.type(PASSWORD)
                j.step("login-typed")
                # A Return the dialog missed leaves it open: the wait for
                # the window below then names it.
                j.key("Return")
                answered.add(w.id)
            elif w.title == "zentavo":
                text = j.text(w)
                if reads(j.words(w), "Importierte Benutzer"):
                    # The restore's note: each user confirms the password once.
                    j.step("restored-users-note")
                    j.button(w, "OK")
                    answered.add(w.id)
                elif text:
                    raise StepFailed(f"an alert instead of the window /{until_title}/: {text}")
            elif w.title == "Kennwort für den Import":
                j.expect("^Kennwort für den Import$", "verschlüsselte Daten")
                j.step("backup-password")
                # Into the password field (the dialog's layout: 16, 116, 260 x 28).
                j.x.click(w.x + 16 + 130, w.y + 116 + 14)
                j.type(BACKUP_PASSWORD)
                j.step("backup-password-typed")
                j.button(w, "OK")
                answered.add(w.id)
        j.healthy(f"wait for /{until_title}/")
        time.sleep(0.5)
    raise StepFailed(f"no window /{until_title}/ within {timeout} s; open: {j.titles()}")


@journey("xml_backup_restore")
def xml_backup_restore(j: Journey):
    """The backup written and read into a new database from the start
    assistant, up to the restored database's login."""
    backup_and_restore(j, log_in=False)


@journey("xml_backup_restore_login")
def xml_backup_restore_login(j: Journey):
    """The same, logged in to the restored database and its data looked at."""
    backup_and_restore(j, log_in=True)


def write_backup(j: Journey):
    """Datenbank -> Als XML-Dokument sichern with the backup password; the file checked by xmllint,
    free of the record's bullet byte and holding the account, the user and an entry."""
    j.doing("write the XML backup")
    backup = j.home / "sicherung.xml"
    j.menu("Datenbank", "Als XML-Dokument sichern")
    j.save_file_dialog("Die Datenbank sichern als", backup)
    j.expect("^Kennwort festlegen$", "Kennwort", "Wiederholung")
    box = j.locate("^Kennwort festlegen$", "Kennwort:", pick="last")
    j.x.click(int(box[0] + box[2] + 80), centre(box)[1])
    j.type(BACKUP_PASSWORD)
    j.key("Tab")
    j.type(BACKUP_PASSWORD)
    j.step("backup-password")
    j.button("^Kennwort festlegen$", "OK")
    j.gone("^Kennwort festlegen$")
    j.wait_file(backup)
    j.gone("^Fortschritt$", timeout=90)
    checked = subprocess.run(["xmllint", "--noout", str(backup)], capture_output=True, text=True)
    if checked.returncode != 0:
        raise StepFailed(f"the backup {backup} is not well-formed XML: {checked.stderr[:600]}")
    content = backup.read_bytes()
    # The document is Mac Roman text: no byte of the record's own (the
    # bullet 0xA5 that marks a value not yet determined) is in it.
    if b"\xa5" in content:
        at = content.index(b"\xa5")
        raise StepFailed(f"the backup holds the byte 0xA5: {content[max(0, at - 80):at + 20]!r}")
    for wanted in (ACCOUNT["name"], ACCOUNT["number"], ADMIN, "Gehalt November"):
        if wanted.encode("mac_roman") not in content:
            raise StepFailed(f"the backup {backup} does not hold {wanted!r}")
    shutil.copy(backup, j.x.artefacts / backup.name)
    j.step("backup-written")
    return backup


def backup_and_restore(j: Journey, log_in):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    # Entries in the backup too.
    import_statement(j)
    take_over_statement(j)

    backup = write_backup(j)

    j.doing("quit")
    quit_program(j)

    j.doing("restore from the start assistant")
    j.start()
    j.expect(ASSISTANT, "Mit welcher Datenbank", DATABASE, timeout=90)
    j.step("start-assistant")
    j.click_text(ASSISTANT, "Eine neue Datenbank anlegen")
    j.button(ASSISTANT, "Weiter")
    j.expect(ASSISTANT, "Wie soll die neue Datenbank entstehen")
    j.click_text(ASSISTANT, "Aus einer XML-Sicherung anlegen")
    j.expect(ASSISTANT, "Sie wählen anschließend die XML-Datei")
    j.step("from-xml-backup")
    j.button(ASSISTANT, "Weiter")
    j.save_file_dialog("Wo soll die neue Datenbank liegen", j.home / RESTORED)
    j.window("XML-Dokument importieren")
    j.step("choose-backup")
    j.save_file_dialog("XML-Dokument importieren", backup)
    if not log_in:
        # The import read the document under its progress window (where
        # the program used to crash) and asks the imported administrator
        # to log in; the new database is there as a file.
        answer_passwords(j, r"^Anmelden$")
        made = sorted(p.name for p in j.home.iterdir() if p.name.startswith(RESTORED))
        if RESTORED not in made:
            raise StepFailed(f"no database {RESTORED} after the restore; files: {made or 'none'}")
        j.step("restored-login")
        return
    try:
        main = answer_passwords(j, MAIN_TITLE + RESTORED + "$")
    except StepFailed as e:
        made = sorted(p.name for p in j.home.iterdir() if p.name.startswith(RESTORED))
        raise StepFailed(f"{e}; database files named {RESTORED}* in the home: {made or 'none'}") from None
    j.maximise(main)
    open_account_book(j)
    j.expect(MAIN_TITLE, "Einkauf Wochenmarkt", "Gehalt November")
    j.step("restored-database")
    j.menu("Eigene Konten", "Kontenliste")
    j.expect(r"^Konten$", ACCOUNT["name"], "200 505 50", ACCOUNT["number"])
    j.step("restored-accounts")


# --- the bank-access assistant --------------------------------------------------

# The user id the assistant is given; the PIN typed when the bank's run asks.
ACCESS_USER = "erika1"
ACCESS_PIN = "pin7Qx93k"
REFUSED = "Der Server hat die Verbindung abgelehnt"


def refused_server():
    """An address on this machine where nothing listens: a port the system just gave out and took back."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"https://127.0.0.1:{port}/"


PIN_DIALOG = r"^(PIN|Kennwort)$"


def wait_page_change(j: Journey, before, timeout=90):
    """Waits until the assistant shows another page than the one that read `before` (or any
    page, for None) and no run is under way, or a PIN dialog is asked."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if j.windows(PIN_DIALOG):
            return
        now = norm(j.text(j.window(ASSISTANT)))
        if now != before and "verbindungmitderbank" not in now:
            return
        j.healthy("wait for the next page")
        time.sleep(0.5)
    raise StepFailed(f"the assistant stays on its page for {timeout} s: {j.text(j.window(ASSISTANT))}")


def assistant_page(j: Journey, *phrases, label, timeout=40):
    w = j.expect(ASSISTANT, *phrases, timeout=timeout)
    j.step(label)
    return w


def next_page(j: Journey, *phrases, label, timeout=40):
    j.button(ASSISTANT, "Weiter")
    return assistant_page(j, *phrases, label=label, timeout=timeout)


def set_up_to_bank_page(j: Journey, bank_code_shown=None):
    """From the set-up's first page to the PIN/TAN bank page, each page's preset choice taken:
    PIN and TAN, two steps, the TAN typed at each order, no signature. With `bank_code_shown`
    the page shows that bank from the start."""
    j.doing("the set-up's pages up to the bank")
    assistant_page(j, "Neuen Bankzugang einrichten", label="continue-or-new")
    next_page(j, "Womit melden Sie sich", "PIN und TAN", label="medium")
    # PIN and TAN is the preset medium: Next leads to its steps (a chip
    # card would lead to the card reader).
    next_page(j, "Zwei-Schritt-Verfahren", label="steps")
    next_page(j, "Woher kommen Ihre TANs", label="tans")
    next_page(j, "Unterschreibt Ihr Zugang", label="signature")
    phrases = ["Bankleitzahl", "Serveradresse", "Benutzerkennung"]
    if bank_code_shown:
        # The bank's name below the field comes from the code in it (the
        # code itself is read once the field is left: it is selected).
        phrases += [ACCOUNT["bank"]]
    w = next_page(j, *phrases, label="bank-page")
    return w


def refused_server_error(j: Journey, bank_code):
    """The bank page filled with a server where nothing listens, then Next until the set-up
    talks to it: the failure page names the refused connection, the protocol tells of the run."""
    j.doing("the bank page filled")
    w = j.window(ASSISTANT)
    if bank_code:
        j.fill(ASSISTANT, "Bankleitzahl:", bank_code, field_x=180)
        j.key("Tab")
        j.expect(ASSISTANT, ACCOUNT["bank"])
    # The bank's own address, where the bank directory knows one, is
    # replaced by the refused one.
    j.fill(ASSISTANT, "Serveradresse:", refused_server(), field_x=260)
    j.fill(ASSISTANT, "Benutzerkennung:", ACCESS_USER, field_x=260)
    j.key("Tab")
    j.expect(ASSISTANT, "200 505 50", ACCOUNT["bank"], "127.0.0.1")
    j.step("bank-page-filled")

    j.doing("Next until the bank is asked")
    for _ in range(12):
        pin = j.windows(PIN_DIALOG)
        if pin:
            # The synchronisation asks for the PIN before it connects.
            j.expect(pin[0], "Bitte geben Sie die PIN")
            j.step("pin-asked")
            # Into the PIN field (the dialog's layout: 16, 104, 260 x 28).
            j.x.click(pin[0].x + 16 + 130, pin[0].y + 104 + 14)
            j.type(ACCESS_PIN)
            j.key("Return")
            j.gone_id(pin[0].id, timeout=30)
            wait_page_change(j, None)
            continue
        w = j.window(ASSISTANT)
        if reads(j.words(w), REFUSED):
            break
        before = norm(j.text(w))
        j.button(ASSISTANT, "Weiter")
        wait_page_change(j, before)
        j.step("next-page")
    w = j.expect(ASSISTANT, REFUSED, timeout=60)
    if re.search(r"Fehler\s*\(-?\d+\)", j.text(w)):
        raise StepFailed(f"the failure page shows a bare code: {j.text(w)}")
    j.step("refused-error")

    j.doing("the protocol of the run")
    j.button(ASSISTANT, "Protokoll")
    j.expect(ASSISTANT, "127.0.0.1", timeout=30)
    j.step("protocol")
    j.button(ASSISTANT, "Assistent")
    j.expect(ASSISTANT, REFUSED)
    j.button(ASSISTANT, "Abbrechen")
    j.gone(ASSISTANT)
    j.step("assistant-closed")


@journey("bank_access_from_menu")
def bank_access_from_menu(j: Journey):
    """Assistenten -> Bankzugang einrichten: the page of an access with no data leads into
    the set-up's pages; a server where nothing listens gives the kernel's text."""
    main = create_database(j)
    j.doing("Assistenten -> Bankzugang einrichten")
    before = j.menus_open()
    j.click_text(MAIN_TITLE, "Assistenten", region=(0, int(main.h * 0.8), main.w, main.h - int(main.h * 0.8)))
    j.choose(before, "Bankzugang einrichten", shoot="assistants")
    assistant_page(j, "Bankzugang für Konten", "noch nichts eingerichtet", label="no-access-yet")
    j.button(ASSISTANT, "Weiter")
    set_up_to_bank_page(j)
    refused_server_error(j, ACCOUNT["bank_code"])


@journey("bank_access_from_account_editor")
def bank_access_from_account_editor(j: Journey):
    """The account editor's access page: "Bankzugang einrichten" there begins the set-up with
    the account's bank on its bank page; the refused server's text as from the menu."""
    create_database(j)
    open_account_editor(j)
    fill_account(j, ACCOUNT["number"])
    j.doing("the editor's access page")
    w = j.window(ACCOUNT_EDITOR)
    j.click_text(ACCOUNT_EDITOR, "Bankzugang", region=(0, 0, w.w, 70))
    j.expect(ACCOUNT_EDITOR, "Kein Bankzugang über den Kernel", "Bankzugang einrichten")
    j.step("editor-access-page")
    j.button(ACCOUNT_EDITOR, "Bankzugang einrichten")
    set_up_to_bank_page(j, bank_code_shown=True)
    refused_server_error(j, None)


# --- closing and opening the database again -----------------------------------


@journey("close_and_reopen")
def close_and_reopen(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    j.menu("Datenbank", "Datenbank schließen")
    j.gone(MAIN_TITLE)
    j.doing("wait for a way to open a database")
    # Without a database the program offers the choice of the start again.
    j.expect(ASSISTANT, "Mit welcher Datenbank", "Zuletzt benutzte Datenbank öffnen", DATABASE, timeout=40)
    j.step("database-closed")
    j.click_text(ASSISTANT, "Zuletzt benutzte Datenbank öffnen")
    j.button(ASSISTANT, "Weiter")
    main = answer_passwords(j, MAIN_TITLE + DATABASE + "$")
    main = j.maximise(main)
    open_account_book(j)
    j.step("database-open-again")

    # The title bar's close buttons lead back to the choice of the start,
    # never to a program without a window.
    j.doing("close the main window with its title bar's button")
    if not j.x.click_close_button(j.window(main)):
        raise StepFailed("the main window has no close button in its title bar")
    j.gone(MAIN_TITLE)
    j.expect(ASSISTANT, "Mit welcher Datenbank", timeout=40)
    j.step("main-window-closed")
    j.doing("close the login with its title bar's button")
    j.click_text(ASSISTANT, "Zuletzt benutzte Datenbank öffnen")
    j.button(ASSISTANT, "Weiter")
    login = j.window("^Anmelden$")
    j.step("login")
    if not j.x.click_close_button(login):
        raise StepFailed("the login has no close button in its title bar")
    j.gone("^Anmelden$")
    j.expect(ASSISTANT, "Mit welcher Datenbank", timeout=40)
    j.step("login-closed")


@journey("money_card_and_kept_windows")
def money_card_and_kept_windows(j: Journey):
    """The money card is read from the database menu (here without a reader),
    and the account list left open comes back after the database is opened
    again."""
    create_database(j)
    create_account(j)
    before = {w.id for w in j.windows()}
    j.doing("Datenbank > Geldkarte lesen without a card reader")
    j.menu("Datenbank", "Geldkarte lesen", shoot="database-menu")
    card = j.new_window(before, timeout=40)
    j.expect(card, "kein Kartenleser")
    j.step("no-card-reader")
    j.button(card, "Abbrechen")
    j.gone_id(card.id)
    j.window(r"^Konten$")
    j.step("card-question-closed")

    j.doing("close the database with the account list open, open it again")
    j.menu("Datenbank", "Datenbank schließen")
    j.gone(MAIN_TITLE)
    j.expect(ASSISTANT, "Zuletzt benutzte Datenbank öffnen", timeout=40)
    j.click_text(ASSISTANT, "Zuletzt benutzte Datenbank öffnen")
    j.button(ASSISTANT, "Weiter")
    answer_passwords(j, MAIN_TITLE + DATABASE + "$")
    # The list comes back at the login, behind the main window it opened.
    j.window(r"^Konten$", timeout=40)
    j.step("account-list-back")
    quit_program(j)


# --- saved views ---------------------------------------------------------------


@journey("saved_view_sort_and_rename")
def saved_view_sort_and_rename(j: Journey):
    """A standard saved view's result list sorted by the counter-party in the
    sort dialog of the entries menu and stored; then the other standard view
    renamed in place in the list of saved views: a second click on its
    selected name, the new name typed, Return."""
    create_database(j)
    view = r"^Alle Konten$"
    j.doing("Sichten > Alle Konten, its result list sorted in the sort dialog")
    j.menu("Sichten", "Alle Konten")
    w = j.expect(view, "Sichern")
    j.step("saved-view")
    # The result list, below the criteria, becomes the target.
    j.x.click(w.x + w.w // 2, w.y + int(w.h * 0.8))
    j.menu("Einträge", "Sortieren", shoot="entries-menu")
    j.expect(r"^Sortieren$", "Empfänger", "Aufsteigend", "Absteigend")
    j.step("sort-dialog")
    j.click_text(r"^Sortieren$", "Absteigend")
    j.click_text(r"^Sortieren$", "Empfänger", double=True)
    j.step("sort-key-chosen")
    j.button(r"^Sortieren$", "OK")
    j.gone(r"^Sortieren$")
    j.step("sorted")
    j.button(view, "Sichern")
    j.gone(view)

    j.doing("Datenbank > Sichten, a view renamed in its row")
    j.menu("Datenbank", "Sichten")
    j.expect(r"^Sichten$", "Alle Konten", "Offene Aufträge")
    j.click_text(r"^Sichten$", "Offene Aufträge")
    time.sleep(1.5)
    _, row_y = j.click_text(r"^Sichten$", "Offene Aufträge")
    time.sleep(1.5)
    j.step("name-field")
    j.key("ctrl+a")
    j.type("Unterwegs")
    # Before Return the field over the row shows what was typed, in place
    # of the row's old name.
    w = j.window(r"^Sichten$")
    row = (0, row_y - w.y - 15, w.w, 30)
    j.locate(r"^Sichten$", "Unterwegs", timeout=10, region=row)
    if reads(j.words(w, row), "Offene Aufträge"):
        raise StepFailed("the field over the row still shows the old name")
    j.step("name-typed")
    j.key("Return")
    j.expect(r"^Sichten$", "Unterwegs", "Alle Konten", absent=("Offene Aufträge",))
    j.step("renamed")
    quit_program(j)


# --- a list's column width kept --------------------------------------------------

BANKS = r"^Banken$"
# How far the divider is dragged to the right.
WIDENED_BY = 80


def header_dividers(shot, w):
    """The column dividers the list's header draws in the screenshot `shot` of window
    `w`: (the pixel row, the dividers' x relative to the window). The header's
    dividers are the only light grey dots of a row of its cells above and below the
    titles' letters; the first such row from the top is taken."""
    height = min(w.h, 80)
    raw = subprocess.run(["convert", str(shot), "-crop", f"{w.w}x{height}+{w.x}+{w.y}", "+repage",
                          "-colorspace", "Gray", "-depth", "8", "gray:-"],
                         capture_output=True, check=True, timeout=60).stdout
    for y in range(height):
        row = raw[y * w.w:(y + 1) * w.w]
        background = max(set(row), key=row.count)
        if min(row) < 150:
            continue  # letters
        dots = [x for x, v in enumerate(row) if 12 < background - v < 45]
        if len(dots) >= 3 and all(b - a > 20 for a, b in zip(dots, dots[1:])):
            return y, dots
    raise StepFailed(f"no column dividers in the header of {w.title!r} in {shot}")


def wait_dividers(j: Journey, w, wanted, what, timeout=30):
    """The header's dividers once `wanted` holds for them, read from screenshots taken
    every half second (into one file, overwritten)."""
    poll = j.x.artefacts / "dividers-poll.png"
    deadline = time.monotonic() + timeout
    while True:
        j.healthy(f"wait for {what}")
        subprocess.run(["import", "-display", j.x.display, "-window", "root", str(poll)],
                       capture_output=True, check=True, timeout=90)
        try:
            _row, now = header_dividers(poll, w)
        except StepFailed:
            now = None  # a title pressed or the list being drawn
        if now is not None and wanted(now):
            poll.unlink()
            return now
        if time.monotonic() > deadline:
            raise StepFailed(f"the header's dividers are {now} {timeout} s after {what}")
        time.sleep(0.5)


def stored_bank_column_widths(home):
    """The widths the database keeps for the bank list's columns, by position: the
    column records of the list kind 'BANK' (little-endian records: user id at 2, kind
    at 6, position at 14, width at 18)."""
    found = sorted(home.rglob(DATABASE + "*.zdb")) or sorted(p for p in home.rglob(DATABASE + "*")
                                                              if p.is_file() and not p.name.endswith(("-wal", "-shm")))
    if not found:
        raise StepFailed(f"no database {DATABASE} under {home}")
    import sqlite3
    import struct
    connection = sqlite3.connect(f"file:{found[0]}?mode=ro", uri=True)
    try:
        widths = {}
        for (image,) in connection.execute('SELECT image FROM "d:Listenspalten"'):
            _zero, _user, kind, _sub, position, _field, width, _justification = struct.unpack("<hi4sihhhh", image)
            if kind[::-1] == b"BANK":
                widths[position] = width
        return widths
    finally:
        connection.close()


def open_bank_list(j: Journey):
    """The bank list opened from the database menu, once it shows its rows."""
    j.menu("Datenbank", "Banken")
    j.expect(BANKS, "Banken", "Name", "Sitz", "BIC", timeout=60)
    return j.window(BANKS)


@journey("list_column_width")
def list_column_width(j: Journey):
    """A column of the bank list widened by dragging its header divider with the mouse is
    as wide after the program is started again and the list opened again; the database
    keeps that width for the column."""
    create_database(j)
    j.doing("open the bank list")
    banks = open_bank_list(j)
    row, before = header_dividers(j.step("bank-list"), banks)

    j.doing("drag the divider right of the second column")
    # The divider is the narrow gap between two titles, right of the title's edge.
    grab = (banks.x + before[1] + 4, banks.y + row)
    j.drag(grab, (grab[0] + WIDENED_BY, grab[1]))
    # The sanitized program takes a moment to draw the list anew.
    widened = wait_dividers(j, banks, lambda now: now[0] == before[0] and abs(now[1] - before[1] - WIDENED_BY) <= 2,
                            f"the divider at {before[1]} dragged {WIDENED_BY} px to the right")
    j.step("second-column-widened")
    width = widened[1] - widened[0]

    j.doing("close the list, quit")
    close_window(j, BANKS)
    quit_program(j)
    stored = stored_bank_column_widths(j.home)
    if stored.get(2) != width:
        raise StepFailed(f"the database keeps the bank list's widths {stored}; the second column shows {width} px")

    j.doing("start again, open the bank list")
    j.start()
    j.expect(ASSISTANT, "Zuletzt benutzte Datenbank öffnen", timeout=90)
    j.click_text(ASSISTANT, "Zuletzt benutzte Datenbank öffnen")
    j.button(ASSISTANT, "Weiter")
    answer_passwords(j, MAIN_TITLE + DATABASE + "$")
    banks = open_bank_list(j)
    wait_dividers(j, banks, lambda now: now[:2] == widened[:2],
                  f"the bank list opened again (it was left with the dividers {widened})", timeout=15)
    j.step("bank-list-again")
    quit_program(j)


# --- windows that follow their size ----------------------------------------------

# A laptop's screen: the windows must open small enough for it and show their lists' columns.
SMALL_SCREEN = "1366x768x24"
# An entry whose amount has six digits before the comma's two (payee, typed amount, purpose).
BIG_ENTRY = ("Autohaus Berger", "123456,78", "Neuwagen")
BIG_AMOUNT = "123.456,78"
BOOK_TITLES = ["Art", "Buchungsdatum", "Empfänger", "Verwendungszweck", "Betrag EUR", "Notiz"]
REVIEW_TITLES = ["Art", "Buchungsdatum", "Empfänger", "Verwendungszweck", "Betrag EUR"]
BOOK_WINDOW = r"^Kontobuch " + ACCOUNT["name"] + "$"


def list_edges(shot, w):
    """(right, bottom) relative to window `w` of the list with the selected row in the
    screenshot `shot`: the selected row's blue band runs to the list's right edge, and
    below the band the list's white (the last column is empty at its right end) runs
    down to the list's frame."""
    raw = subprocess.run(["convert", str(shot), "-crop", f"{w.w}x{w.h}+{w.x}+{w.y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True, timeout=60).stdout

    def pixel(x, y):
        i = 3 * (y * w.w + x)
        return raw[i], raw[i + 1], raw[i + 2]

    def blue(p):
        return p[2] > 150 and p[0] < 110 and 90 < p[1] < 190

    rows = [y for y in range(w.h) if sum(blue(pixel(x, y)) for x in range(0, w.w, 4)) * 4 > 300]
    if not rows:
        raise StepFailed(f"no selected row in window {w.title!r} in {shot}")
    y = rows[len([r for r in rows if r - rows[0] < 30]) // 2]
    right = max(x for x in range(w.w) if blue(pixel(x, y)))
    x = right - 3
    while y < w.h and blue(pixel(x, y)):
        y += 1
    while y < w.h and pixel(x, y) == (255, 255, 255):
        y += 1
    return right, y


def plain_area_edges(shot, w, x, y):
    """(right, bottom) relative to window `w` of the plain area around (x, y) in the
    screenshot `shot`: the first pixels right of and below it whose colour differs from
    the colour at (x, y) (a list's background ends at its frame)."""
    raw = subprocess.run(["convert", str(shot), "-crop", f"{w.w}x{w.h}+{w.x}+{w.y}", "+repage", "-depth", "8",
                          "rgb:-"], capture_output=True, check=True, timeout=60).stdout

    def pixel(px, py):
        i = 3 * (py * w.w + px)
        return raw[i], raw[i + 1], raw[i + 2]

    ground = pixel(x, y)
    right, bottom = x, y
    while right + 1 < w.w and pixel(right + 1, y) == ground:
        right += 1
    while bottom + 1 < w.h and pixel(x, bottom + 1) == ground:
        bottom += 1
    return right, bottom


def check_follows(j: Journey, w, what, edges):
    """Maximises and restores window `w`: the area whose (right, bottom) edges `edges`(shot,
    window) reads grows by the window's growth in width and by a good part of it in height,
    and goes back to its size with the window."""
    before = edges(j.step(f"{what}-opening-size"), w)
    j.doing(f"{what}: maximise the window")
    big = j.maximise(w)
    time.sleep(1)
    grown = edges(j.step(f"{what}-maximised"), big)
    wider, taller = big.w - w.w, big.h - w.h
    if abs(grown[0] - before[0] - wider) > 8 or grown[1] - before[1] < taller // 3:
        raise StepFailed(f"{what}: the window grew by {wider}x{taller} px, its list's right and bottom edge went "
                         f"from {before} to {grown}")
    j.doing(f"{what}: restore the window")
    small = j.restore(big)
    time.sleep(1)
    back = edges(j.step(f"{what}-restored"), small)
    if abs(back[0] - before[0]) > 2 or abs(back[1] - before[1]) > 2:
        raise StepFailed(f"{what}: restored to {small.w}x{small.h} px, its list's edges are {back}, "
                         f"at {w.w}x{w.h} px they were {before}")
    return small


def check_list_follows(j: Journey, title_regex, phrase, what, region=None):
    """Maximises and restores the window: the list whose row reads `phrase` (clicked, so
    that it is selected) follows the window."""
    w = j.window(title_regex)
    j.doing(f"{what}: select the row of {phrase!r}")
    j.click_text(title_regex, phrase, region=region)
    time.sleep(0.5)
    return check_follows(j, w, what, list_edges)


@journey("windows_follow_their_size")
def windows_follow_their_size(j: Journey):
    """On a 1366x768 screen the main window opens whole with its source list and the
    account book's columns; the review window of new turnovers, the account book in the
    main window and in its own window follow their window when it is maximised and
    restored, and show their columns' titles and a six-digit amount."""
    main = create_database(j, maximise=False)
    width, height = (int(n) for n in SMALL_SCREEN.split("x")[:2])
    _left, right, _top, bottom = j.x.frame_extents(main.id)
    if main.w < 1040 or main.x + main.w + right > width or main.y + main.h + bottom > height:
        raise StepFailed(f"the main window opens at {main.w}x{main.h} px at ({main.x}, {main.y}) on a "
                         f"{width}x{height} screen")
    create_account(j)
    close_window(j, r"^Konten$")

    review = import_statement(j)
    j.expect(REVIEW, *REVIEW_TITLES, "1.000,00", "Gehalt November")
    j.step("review-columns")
    check_list_follows(j, REVIEW, "Gehalt November", "review", region=(0, review.h // 2, review.w, review.h // 2))
    take_over_statement(j)

    open_account_book(j)
    new_entry(j, *BIG_ENTRY)
    j.expect(MAIN_TITLE, *BOOK_TITLES, BIG_ENTRY[0], BIG_AMOUNT)
    j.step("book-columns")
    check_list_follows(j, MAIN_TITLE, BIG_ENTRY[0], "book-in-main-window")

    j.doing("the account book in its own window, from the menu of the accounts")
    main = j.main_window()
    before = j.menus_open()
    # "Konten" stands right of "Eigene Konten" in the menu bar.
    j.click_text(MAIN_TITLE, "Konten", region=(0, 0, main.w, 30), pick="last")
    j.choose(before, ACCOUNT["name"])
    j.expect(BOOK_WINDOW, *BOOK_TITLES, BIG_ENTRY[0], BIG_AMOUNT)
    j.step("book-window-columns")
    book = check_list_follows(j, BOOK_WINDOW, BIG_ENTRY[0], "book-window")

    j.doing("widen the book's purpose column by its header divider")
    row, before = header_dividers(j.step("book-window-header"), book)
    grab = (book.x + before[3] + 4, book.y + row)
    j.drag(grab, (grab[0] + WIDENED_BY, grab[1]))
    wait_dividers(j, book, lambda now: now[:3] == before[:3] and abs(now[3] - before[3] - WIDENED_BY) <= 2,
                  f"the divider at {before[3]} dragged {WIDENED_BY} px to the right")
    j.step("book-purpose-widened")


# The source list's last group and its items, below the others; the texts and buttons below the list.
SUM_VIEW_HEIGHT = 92
LAST_GROUP = "Listen"
LAST_ITEMS = ["Banken", "Fremdkonten", "Vorlagen", "Benutzer"]


def source_list_reaches_its_end(j: Journey, what):
    """With every group open, the wheel over the source list brings its last group and
    its items into view; back at the top the first items show again."""
    main = j.main_window()
    j.wheel(main.x + SOURCE_LIST_WIDTH // 2, main.y + main.h // 3, 12)
    shot = j.step(f"{what}-source-list-scrolled")
    # The whole list down to the row of texts and buttons below it.
    words = j.words(main, (0, 30, SOURCE_LIST_WIDTH, main.h - 30 - SUM_VIEW_HEIGHT))
    missing = [p for p in [LAST_GROUP] + LAST_ITEMS if not find_phrase(words, p, whole_line=True)]
    if missing:
        raise StepFailed(f"{what}: the source list scrolled to its end does not show {missing} ({shot})")
    j.wheel(main.x + SOURCE_LIST_WIDTH // 2, main.y + main.h // 3, 12, down=False)
    j.expect(MAIN_TITLE, "Übersicht", "Aufträge", "Aktuell")
    j.step(f"{what}-source-list-top")


@journey("source_list_scrolls")
def source_list_scrolls(j: Journey):
    """The source list with all its groups open scrolls when it is taller than its window:
    at the size the main window opens at, maximised, restored and with the window
    shortened, its last group "Listen" and that group's items come into view."""
    main = create_database(j, maximise=False)
    _main, words = source_list_words(j)
    for group in ("Aufträge", "Sichten", "Auswertungen"):
        if not find_phrase(words, group, whole_line=True):
            raise StepFailed(f"the source list shows no group {group!r}")
    source_list_reaches_its_end(j, "opening-size")
    big = j.maximise(main)
    time.sleep(1)
    j.step("main-window-maximised")
    source_list_reaches_its_end(j, "maximised")
    small = j.restore(big)
    time.sleep(1)
    source_list_reaches_its_end(j, "restored")
    j.doing("shorten the main window by its bottom edge")
    j.shorten_window(small, 460)
    j.expect(MAIN_TITLE, "Übersicht", "Saldo aller Konten")
    j.step("main-window-shortened")
    source_list_reaches_its_end(j, "shortened")


# The same journey on a laptop's screen and on a large one.
journey("source_list_scrolls_small_screen")(source_list_scrolls)


@journey("lists_and_reports_follow_their_size")
def lists_and_reports_follow_their_size(j: Journey):
    """The category list window, the balance history's report in the main window and the
    category report's window follow their window when it is maximised and restored."""
    create_database(j, maximise=False)
    j.menu("Datenbank", "Kategorien")
    w = j.expect(CATEGORY_LIST, "0 Kategorien")
    # The empty list's background near its left top corner, where it lies at every size.
    check_follows(j, w, "category-list", lambda shot, v: plain_area_edges(shot, v, 60, 80))
    close_window(j, CATEGORY_LIST)

    create_account(j)
    close_window(j, r"^Konten$")
    import_statement(j)
    take_over_statement(j)
    j.doing("the balance history from the source list")
    j.x.click(*centre(source_list_item(j, "Kontoverlauf")))
    j.expect(MAIN_TITLE, "Anfangssaldo", "Endsaldo")

    def report_edges(shot, v):
        # The report's white below its last row.
        box = j.locate(MAIN_TITLE, "Endsaldo")
        return plain_area_edges(shot, v, int(box[0] - v.x), int(box[1] + box[3] + 12 - v.y))
    check_follows(j, j.main_window(), "balance-history", report_edges)

    j.doing("the category report of the account book's entries")
    report = show_category_report(j)
    # The list's white below its rows, near the window's left bottom corner.
    check_follows(j, j.window(report), "category-report", lambda shot, v: plain_area_edges(shot, v, 20, v.h - 40))


journey("lists_and_reports_follow_their_size_small_screen")(lists_and_reports_follow_their_size)

# An amount as the chart's value axis writes it ("1.000,00", "-500,00").
AXIS_AMOUNT = re.compile(r"^-?\d{1,3}(\.\d{3})*,\d\d$")
# A booking typed into the account book besides the statement's two.
CHART_ENTRY = ("Stadtwerke Nord", "85,40", "Abschlag Strom")


def value_axis(j: Journey, w, shot, what, region, least):
    """The chart's value labels in `region` of window `w`: the amounts that stand one
    above the other with a common right edge (the longest such column), as
    [(top, height, text)] from the top, read by OCR; at least `least` of them, and none
    overlapping the next."""
    words = [word for word in j.words(w, region) if AXIS_AMOUNT.match(word[0])]
    columns = []
    for word in sorted(words, key=lambda v: v[1] + v[3]):
        right = word[1] + word[3]
        for column in columns:
            if abs(column["right"] - right) <= 4:
                column["words"].append(word)
                break
        else:
            columns.append({"right": right, "words": [word]})
    axis = max(columns, key=lambda c: len(c["words"]), default={"words": []})
    if len(axis["words"]) < least:
        raise StepFailed(f"{what}: no column of {least} amounts on the chart's value axis in {shot}; "
                         f"amounts read: {[v[0] for v in words]}")
    labels = sorted((v[2] - w.y, v[4], v[0]) for v in axis["words"])
    for (top, height, text), (below, _h, next_text) in zip(labels, labels[1:]):
        if below - top < height + 2:
            raise StepFailed(f"{what}: the value labels {text!r} and {next_text!r} overlap ({shot})")
    return labels


def label_height(labels):
    heights = sorted(height for _top, height, _text in labels)
    return heights[len(heights) // 2]


def axis_span(labels):
    return labels[-1][0] - labels[0][0]


def check_chart_follows(j: Journey, w, what, region, least, grows):
    """Maximises and restores `w`: the chart's value labels (in `region`(window), at least
    `least`) keep their height, the font's size, and stay apart; with `grows` the value
    axis grows with the window's height and goes back with it."""
    before = value_axis(j, w, j.step(f"{what}-opening-size"), what, region(w), least)
    j.doing(f"{what}: maximise the window")
    big = j.maximise(w)
    time.sleep(1)
    grown = value_axis(j, big, j.step(f"{what}-maximised"), what, region(big), least)
    if abs(label_height(grown) - label_height(before)) > 2:
        raise StepFailed(f"{what}: the value labels were {label_height(before)} px high, maximised "
                         f"{label_height(grown)} px: the chart was stretched")
    if grows and big.h > w.h + 40 and axis_span(grown) < axis_span(before) + (big.h - w.h) // 3:
        raise StepFailed(f"{what}: the window grew from {w.h} to {big.h} px in height, the value axis from "
                         f"{axis_span(before)} to {axis_span(grown)} px")
    j.doing(f"{what}: restore the window")
    small = j.restore(big)
    time.sleep(1)
    back = value_axis(j, small, j.step(f"{what}-restored"), what, region(small), least)
    if abs(label_height(back) - label_height(before)) > 2 or abs(axis_span(back) - axis_span(before)) > 4:
        raise StepFailed(f"{what}: restored, the value axis spans {axis_span(back)} px with labels "
                         f"{label_height(back)} px high; at the opening size {axis_span(before)} px and "
                         f"{label_height(before)} px")
    return small


@journey("charts_keep_their_labels")
def charts_keep_their_labels(j: Journey):
    """The charts of an account with a few bookings are drawn at their view's size: the
    chart under the account book and the balance history's chart in its own window keep
    their value labels' font size and keep them apart when the window is maximised and
    restored; the chart window's value axis follows the window's height."""
    create_database(j, maximise=False)
    create_account(j)
    close_window(j, r"^Konten$")
    import_statement(j)
    take_over_statement(j)
    open_account_book(j)
    new_entry(j, *CHART_ENTRY)
    # The chart under the account book: right of the source list, above the sums.
    check_chart_follows(j, j.main_window(), "chart-under-the-book",
                        lambda v: (SOURCE_LIST_WIDTH, v.h // 2, v.w - SOURCE_LIST_WIDTH, v.h // 2 - SUM_VIEW_HEIGHT),
                        least=1, grows=False)

    j.doing("the balance history from the source list, its chart in a window of its own")
    j.x.click(*centre(source_list_item(j, "Kontoverlauf")))
    j.expect(MAIN_TITLE, "Anfangssaldo", "Endsaldo")
    before = {v.id for v in j.x.windows()}
    # The pane's buttons stand at its top, below the popups.
    main = j.main_window()
    j.click_text(MAIN_TITLE, "Diagramm", region=(SOURCE_LIST_WIDTH, 30, main.w - SOURCE_LIST_WIDTH, 150))
    chart = j.new_window(before)
    time.sleep(1)
    check_chart_follows(j, chart, "history-chart-window", lambda v: (0, 0, v.w, v.h), least=4, grows=True)


journey("charts_keep_their_labels_small_screen")(charts_keep_their_labels)

JOURNEY_SCREENS = {"windows_follow_their_size": SMALL_SCREEN, "source_list_scrolls_small_screen": SMALL_SCREEN,
                   "lists_and_reports_follow_their_size_small_screen": SMALL_SCREEN,
                   "charts_keep_their_labels_small_screen": SMALL_SCREEN}


# --- quitting -------------------------------------------------------------------


def quit_without_pending(j: Journey):
    create_database(j)
    j.quit_key()
    status = j.wait_exit(40)
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")
    j.shot("quit")


def quit_with_pending(j: Journey):
    create_database(j)
    create_account(j)
    close_window(j, r"^Konten$")
    import_statement(j)
    j.step("pending-turnovers")
    before = j.titles()
    ids = {w.id for w in j.windows()}

    j.doing("Ctrl+Q with turnovers not taken over")
    j.key("ctrl+q")
    warning = j.new_window(ids, timeout=30)
    j.expect(warning, "weder übernommen", "Abbrechen")
    j.step("quit-warning")
    j.button(warning, "Abbrechen")
    j.gone_id(warning.id)
    j.step("quit-cancelled")
    if j.titles() != before:
        raise StepFailed(f"after Abbrechen the windows are {j.titles()}, before they were {before}")
    j.expect(REVIEW, "neue Umsätze", "Belast", "Gutsc", "Alle übernehmen", absent=["0 neue Umsätze"])

    j.doing("take the turnovers over and quit")
    take_over_statement(j)
    j.quit_key()
    status = j.wait_exit(40)
    if status != 0:
        raise StepFailed(f"the program ended with status {status}")


QUIT_CASES = {
    "quit_without_pending": quit_without_pending,
    "quit_with_pending": quit_with_pending,
}
for _name, _case in QUIT_CASES.items():
    journey(_name)(_case)


def run_journey(name, program, artefacts):
    """Runs one journey in a session of its own; (passed, message)."""
    folder = Path(artefacts)
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    started = time.monotonic()
    j = None
    try:
        # OCR of a window takes seconds on a loaded machine.
        with XSession(folder, geometry=JOURNEY_SCREENS.get(name, "1600x1000x24"), tool_timeout=90) as x:
            j = Journey(x, program, name)
            try:
                JOURNEYS[name](j)
                j.healthy("end of journey", running=x.exit_status() is None)
                if j.problems:
                    return False, ("went to its end, but:\n  " + "\n  ".join(j.problems)
                                   + f"\nprogram log: {j.x.log_path}")
                return True, f"passed in {time.monotonic() - started:.0f} s, {len(j.steps)} steps"
            except (StepFailed, ProgramDied, SessionError, TimeoutError) as e:
                return False, failure_message(j, e)
            except Exception as e:  # the journey's own fault still shows where it stood
                return False, failure_message(j, e, traceback.format_exc())
    except SessionError as e:
        return False, f"session: {e}"


def failure_message(j: Journey, error, trace=None):
    try:
        shot = j.shot(f"failed-{j.current}")
    except Exception as e:  # the server may be gone too
        shot = f"(no screenshot: {e})"
    lines = [f"failed at step {len(j.steps) + 1} ({j.current}): {error}", f"screenshot: {shot}"]
    if j.problems:
        lines.append("before that:\n  " + "\n  ".join(j.problems))
    if j.steps:
        lines.append(f"last good step: {j.steps[-1][1]} ({j.steps[-1][2]})")
    if "no window" in str(error):
        try:
            lines.append("all the program's windows:\n  " + "\n  ".join(j.x.describe_all_windows() or ["none"]))
            stacks = j.x.program_stacks(j.x.artefacts / "stacks.txt")
            if stacks:
                lines.append(f"main thread (all threads: {j.x.artefacts / 'stacks.txt'}):\n{stacks}")
        except Exception as e:  # a failure report never fails for its extras
            lines.append(f"(no window list or stacks: {e})")
    report = j.x.sanitizer_report()
    if report and report not in str(error):
        lines.append("report in the program's log:\n" + report)
    if j.x.log_path:
        lines.append(f"program log: {j.x.log_path}")
    if trace:
        lines.append(trace)
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", help="the program to drive (the AddressSanitizer build)")
    parser.add_argument("--artefacts", help="folder for each journey's screenshots and logs")
    parser.add_argument("--list", action="store_true", help="list the journeys")
    parser.add_argument("journeys", nargs="*", help="journeys to run (default: all)")
    args = parser.parse_args(argv)
    if args.list:
        print("\n".join(JOURNEYS))
        return 0
    if not args.program or not args.artefacts:
        parser.error("--program and --artefacts are needed")
    unknown = [n for n in args.journeys if n not in JOURNEYS]
    if unknown:
        parser.error(f"no journey {unknown}; there are {list(JOURNEYS)}")
    missing = missing_tools(("Xvfb", "openbox", "xdotool", "tesseract", "import", "convert"))
    if importlib.util.find_spec("Xlib") is None:
        missing.append("python3-xlib")
    if missing:
        print(f"skipped: missing {', '.join(missing)}")
        return SKIP
    # One thread per OCR: journeys run side by side, each reading its screen often.
    os.environ.setdefault("OMP_THREAD_LIMIT", "1")
    if not os.access(args.program, os.X_OK):
        print(f"no program at {args.program}")
        return 1
    failed = 0
    for name in args.journeys or list(JOURNEYS):
        passed, message = run_journey(name, args.program, Path(args.artefacts) / name)
        print(f"{'PASS' if passed else 'FAIL'} {name}: {message}", flush=True)
        failed += not passed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
