#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the window's texts that the users' documents quote: every text in
«» with a Cyrillic letter in it must be a text of the window as the core's
sources hold it (its leading and trailing spaces aside), a port status line
(a text that ends in a space, a port name, and optionally a text that starts
with a space), or one of the names of Windows' own that WINDOWS_NAMES lists.
A document is plain text or Markdown, or HTML (a name ending in .html, as the
guide ships), whose text between its tags is read.

usage: check_window_texts.py CORE_SOURCE_DIR DOCUMENT...
"""
import html
import re
import sys
from pathlib import Path

# What Windows shows, in its Russian editions, that the documents name.
WINDOWS_NAMES = {
    # Device Manager, its groups of serial ports and of devices without a
    # driver, and where a device's properties give its hardware ids and state
    "Диспетчер устройств",
    "Порты (COM и LPT)",
    "Другие устройства",
    "Свойства",
    "Сведения",
    "ИД оборудования",
    "Общие",
    "Запуск этого устройства невозможен. (Код 10)",
    "Извлечь все...",  # Explorer's command on a zip archive
    # A command prompt in a folder: the Run box of XP's Start menu, and the
    # command in a folder's menu with Shift held on 7 and 8
    "Пуск",
    "Выполнить",
    "Открыть окно команд",
    # Where the computer's properties (its icon's menu, or Win+Pause) tell a
    # 32-bit Windows from a 64-bit one: the icon's name on Vista and 7, XP,
    # and 8.1 to 11; the system type on Vista and later, the system
    # properties' first tab on XP
    "Компьютер",
    "Мой компьютер",
    "Этот компьютер",
    "Тип системы",
    "Свойства системы",
    # What a 32-bit Windows says of a 64-bit program: XP (after the file's
    # name), Vista and 7, 8 to 10
    "не является приложением Win32",
    "Версия этого файла несовместима с используемой версией Windows",
    "Невозможно запустить это приложение на вашем ПК",
    # The question before a program from the internet starts: the security
    # warning of XP, Vista and 7 with its button and tick box; SmartScreen of
    # Windows 8 and 8.1, and of 10 and 11
    "Открыть файл — предупреждение системы безопасности",
    "Запустить",
    "Всегда спрашивать при открытии этого файла",
    "Windows защитила ваш компьютер",
    "Система Windows защитила ваш компьютер",
    "Подробнее",
    "Выполнить в любом случае",
    # Where a file's properties give its version: the tab and line of Vista
    # and later, the tab of XP
    "Подробно",
    "Версия продукта",
    "Версия",
    # XP's wizard for a new device, and the buttons of every wizard
    "Мастер нового оборудования",
    "Нет, не в этот раз",
    "Автоматическая установка (рекомендуется)",
    "Установка из указанного места",
    "Далее",
    "Готово",
    # Choosing an installed driver by hand in Device Manager (Vista and 7)
    "Обновить драйверы...",
    "Выполнить поиск драйверов на этом компьютере",
    "Выбрать драйвер из списка уже установленных драйверов",
}
CORE_FOLDERS = ("app", "ui", "settings", "link")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
QUOTE = re.compile(r"«([^«»]*)»")
TAG = re.compile(r"<[^>]*>")
CYRILLIC = re.compile(r"[А-Яа-яЁё]")
PORT_NAME = r"(?:COM[1-9][0-9]*|/dev/[\w/.-]+|tty[\w.-]+)"


def window_texts(core: Path) -> list[str]:
    texts = []
    for folder in CORE_FOLDERS:
        for source in sorted((core / folder).glob("*.[ch]*")):
            texts += [t for t in LITERAL.findall(source.read_text(encoding="utf-8")) if CYRILLIC.search(t)]
    return texts


def main(argv: list[str]) -> int:
    if len(argv) < 3:
        print("usage: check_window_texts.py CORE_SOURCE_DIR DOCUMENT...", file=sys.stderr)
        return 2
    texts = window_texts(Path(argv[1]))
    if not texts:
        print(f"check_window_texts.py: no Russian texts found under {argv[1]}", file=sys.stderr)
        return 2
    whole = {t.strip() for t in texts}
    status_lines = [re.compile(re.escape(head.lstrip()) + PORT_NAME + re.escape(tail.rstrip()))
                    for head in texts if head.endswith(" ")
                    for tail in [t for t in texts if t.startswith(" ")] + [""]]
    faults = 0
    quoted = 0
    for document in argv[2:]:
        text = Path(document).read_text(encoding="utf-8-sig")
        if document.endswith(".html"):
            text = html.unescape(TAG.sub("", text))
        for number, line in enumerate(text.splitlines(), 1):
            for quote in QUOTE.findall(line):
                if not CYRILLIC.search(quote):
                    continue
                quoted += 1
                if quote in whole or quote in WINDOWS_NAMES or any(s.fullmatch(quote) for s in status_lines):
                    continue
                print(f"{document}:{number}: «{quote}» is no text of the window, nor a name of Windows' own")
                faults += 1
    print(f"check_window_texts.py: {quoted} quoted texts in {len(argv) - 2} documents, {faults} not the window's")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
