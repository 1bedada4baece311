#!/usr/bin/env python3
"""Tests of check_declarations.py on small texts laid out as the published headers and ours."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_declarations  # noqa: E402

PUBLISHED = """
namespace ABI { namespace Windows { namespace UI { namespace Notifications {
                MIDL_INTERFACE("75927b93-03f3-41ec-91d3-6e5bac1b38e7")
                IToastNotifier : public IInspectable
                {
                public:
                    virtual HRESULT STDMETHODCALLTYPE Show(
                        ABI::Windows::UI::Notifications::IToastNotification* notification
                        ) = 0;
                    virtual HRESULT STDMETHODCALLTYPE Hide(
                        ABI::Windows::UI::Notifications::IToastNotification* notification
                        ) = 0;
                    virtual HRESULT STDMETHODCALLTYPE CreateWithId(
                        HSTRING id,
                        ABI::Windows::UI::Notifications::IToastNotifier** result
                        ) = 0;
                };
                MIDL_INTERFACE("997e2675-059e-4e60-8b06-1760917c8b80")
                IToastNotification : public IInspectable
                {
                public:
                    virtual HRESULT STDMETHODCALLTYPE get_Content(
                        ABI::Windows::Data::Xml::Dom::IXmlDocument** value
                        ) = 0;
                };
}}}}
"""

NOTIFIER_ID = "inline constexpr GUID kIToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};"
NOTIFICATION_ID = ("inline constexpr GUID kIToastNotification = {\n    0x997e2675, 0x059e, 0x4e60, "
                   "{0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};")
SHOW = "  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;\n"
HIDE = "  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;\n"
CREATE = "  virtual HRESULT STDMETHODCALLTYPE CreateWithId(HSTRING id, IToastNotifier** result) = 0;\n"


def ours(notifier_methods, notifier_id=NOTIFIER_ID):
    return ("struct IToastNotification : IInspectable {};\n" + NOTIFICATION_ID + "\n"
            "struct IToastNotifier : IInspectable {\n" + "".join(notifier_methods) + "};\n" + notifier_id + "\n")


class CompareTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("the published order", ours([SHOW, HIDE, CREATE]), []),
            ("two methods swapped", ours([HIDE, SHOW, CREATE]), ["IToastNotifier: methods"]),
            ("a method left out", ours([SHOW, CREATE]), ["IToastNotifier: methods"]),
            ("a parameter left out",
             ours([SHOW, HIDE, CREATE.replace("HSTRING id, ", "")]), ["IToastNotifier: methods"]),
            ("a wrong id", ours([SHOW, HIDE, CREATE], NOTIFIER_ID.replace("0x75927b93", "0x75927b94")),
             ["IToastNotifier: id 75927b94-03f3-41ec-91d3-6e5bac1b38e7, published 75927b93"]),
            ("no id", ours([SHOW, HIDE, CREATE], ""), ["IToastNotifier: no interface id"]),
            ("an interface nobody publishes",
             ours([SHOW, HIDE, CREATE]) + "struct IToastMaker : IInspectable {};\n",
             ["IToastMaker: 0 published declarations"]),
            ("nothing declared", "", ["no interface found"]),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                problems = check_declarations.compare(text, [PUBLISHED])
                self.assertEqual(len(problems), len(expected), problems)
                for problem, start in zip(problems, expected):
                    self.assertTrue(problem.startswith(start), problem)

    def test_an_interface_without_methods_is_compared_on_its_id(self):
        wrong = ours([SHOW, HIDE, CREATE]).replace("0x997e2675", "0x997e2676")
        self.assertEqual(len(check_declarations.compare(wrong, [PUBLISHED])), 1)


if __name__ == "__main__":
    unittest.main()
