#!/usr/bin/env python3
"""message_list.py's reading of the answer rows: what the generators get
from the list, and the rows it refuses, named by file and line.

    message_list_test.py DEFFILE    (tools/wireshark on PYTHONPATH)
"""
import pathlib
import sys
import tempfile
import unittest

import message_list  # tools/wireshark, on PYTHONPATH

DEF = None


class AnswerRows(unittest.TestCase):
    def test_the_list_s_rows(self):
        m = message_list.read(DEF)
        answers = {a.request: a for a in m.answers}
        entry = answers["List_EntryReq"]
        self.assertEqual((entry.event, entry.kind, entry.keys), ("OnListEntry", "one",
                                                                 ["listIndex", "entryIndex"]))
        self.assertEqual(answers["VoiceDataResp"].event, "none")
        send = answers["TAM_SendReq"]
        self.assertEqual([p.event for p in send.parts], ["OnText", "OnDatedText", "OnVoiceData"])
        self.assertEqual([(p.event, p.refusal) for p in answers["TAM_DialReq"].parts],
                         [("OnDial", "code")])
        self.assertEqual(answers["HoldReq"].value, message_list.Value("progress", "4", "simulator"))
        self.assertEqual(answers["CallProgressReq"].value.value, "value")
        self.assertIsNone(answers["DialReq"].value)
        unasked = {u.event: u for u in m.unasked}
        self.assertEqual((unasked["OnUserCreate"].how, unasked["OnUserCreate"].mark),
                         ("notice", "userId"))

    def test_rows_it_refuses(self):
        cases = [
            ("CTEL_PART(TAM_SendReq, OnText, none, simulator)\n"
             "CTEL_ANSWER(TAM_SendReq, OnMenu, several, (), none, simulator)",
             ":1: a part of no answer row before it: TAM_SendReq"),
            ("CTEL_ANSWER(DialReq, OnDial, many, (), code, protocol)",
             ":1: an entry this reader cannot read"),
            ("\nCTEL_ANSWER(DialReq, OnDial, one, (), code, vendor)",
             ":2: an entry this reader cannot read"),
            ("CTEL_PART(TAM_DialReq, OnDial, code)", ":1: an entry this reader cannot read"),
            ("CTEL_UNASKED(OnCallInfo, sometimes, none)", ":1: an entry this reader cannot read"),
            ("CTEL_ANSWER_VALUE(HoldReq, progress, 4, simulator)",
             ":1: a value of no answer row before it, or a second: HoldReq"),
            ("CTEL_ANSWER_VALUE(HoldReq, progress, -4, simulator)",
             ":1: an entry this reader cannot read"),
        ]
        for text, message in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as d:
                path = pathlib.Path(d) / "list.def"
                path.write_text(text + "\n")
                with self.assertRaises(message_list.ListError) as caught:
                    message_list.read(path)
                self.assertIn(f"{path}{message}", str(caught.exception))


if __name__ == "__main__":
    DEF = sys.argv.pop(1)
    unittest.main()
