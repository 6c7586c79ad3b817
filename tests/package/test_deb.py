"""The package and its metadata built with another home page than the default.

A build of its own is configured with VELMOR_HOME_PAGE set to an address with a
port, a path, a query and a fragment; its .deb must carry that address in the
control file, the AppStream metadata and the program itself. The same package's
control file is checked for a long description that package viewers show as
paragraphs. VELMOR_BUILD names the folder the scratch build goes into.
"""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAIN_BUILD = os.environ.get("VELMOR_BUILD", os.path.join(SOURCE, "build")).rstrip("/")
# Beside the main build, at the same depth and with its options, so that a
# compiler cache hands the scratch build the main build's objects for every
# file the address does not reach.
BUILD = MAIN_BUILD + "-other-home-page"
APP_ID = "example.velmor.PasswordEncrypt"
DEFAULT_HOME_PAGE = "https://velmor.example/"
HOME_PAGE = "https://other.example:8443/velmor/start.html?lang=en&from=app#top"
SCREENSHOT = "https://other.example:8443/velmor/screenshots/password-encrypt.png"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def main_build_options():
    """The main build's type and warning setting, as -D options."""
    options = []
    try:
        with open(os.path.join(MAIN_BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                name, _, value = line.rstrip("\n").partition("=")
                if name in ("CMAKE_BUILD_TYPE:STRING", "VELMOR_WERROR:BOOL"):
                    options.append(f"-D{name}={value}")
    except FileNotFoundError:
        pass
    return options


def configure(build, home_page):
    return run("cmake", "-S", SOURCE, "-B", build, "-DVELMOR_TESTS=OFF", *main_build_options(),
               f"-DVELMOR_HOME_PAGE={home_page}")


class OtherHomePageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        configured = configure(BUILD, HOME_PAGE)
        if configured.returncode != 0:
            raise AssertionError("configuring with another home page failed:\n" +
                                 configured.stdout + configured.stderr)
        built = run("cmake", "--build", BUILD, "-j2")
        if built.returncode != 0:
            raise AssertionError("building failed:\n" + built.stdout[-4000:] + built.stderr)
        for old in glob.glob(os.path.join(BUILD, "*.deb")):
            os.remove(old)
        packed = run("cpack", "-G", "DEB", cwd=BUILD)
        if packed.returncode != 0:
            raise AssertionError("cpack failed:\n" + packed.stdout + packed.stderr)
        (cls.deb,) = glob.glob(os.path.join(BUILD, "velmor-password-encrypt_*.deb"))
        cls.root = tempfile.mkdtemp()
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.control = subprocess.run(["dpkg-deb", "-f", cls.deb], capture_output=True, text=True,
                                     check=True).stdout

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def field(self, name):
        fields = re.findall(rf"^{name}: (.*(?:\n .*)*)", self.control, re.M)
        self.assertEqual(len(fields), 1, f"one {name} field in:\n{self.control}")
        return fields[0]

    def test_the_control_file_names_the_home_page(self):
        self.assertEqual(self.field("Homepage"), HOME_PAGE)

    def test_the_metadata_names_the_home_page_and_the_screenshot_beside_it(self):
        path = os.path.join(self.root, "usr/share/metainfo", APP_ID + ".metainfo.xml")
        component = ET.parse(path).getroot()
        self.assertEqual([u.text for u in component.findall("url[@type='homepage']")], [HOME_PAGE])
        self.assertEqual([i.text for i in component.findall("screenshots/screenshot/image")],
                         [SCREENSHOT])
        with open(path, encoding="utf-8") as f:
            self.assertNotIn("velmor.example", f.read(), "nothing is left of the default")
        checked = run("appstreamcli", "validate", "--no-net", "--pedantic", path)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_the_program_opens_the_home_page_it_was_built_with(self):
        with open(os.path.join(self.root, "usr/bin/velmor-password-encrypt"), "rb") as f:
            program = f.read()
        self.assertIn(HOME_PAGE.encode() + b"\0", program)
        self.assertNotIn(DEFAULT_HOME_PAGE.encode() + b"\0", program)

    def test_the_long_description_is_paragraphs_of_flowing_text(self):
        summary, *lines = self.field("Description").split("\n")
        self.assertEqual(summary, "turn a password into a protected string")
        self.assertTrue(lines, "there is a long description")
        for line in lines:
            # One space, then text or the full stop of an empty line; two spaces
            # would make the line verbatim (preformatted) in package viewers.
            self.assertRegex(line, r"^ [^ \t]", repr(line))
            self.assertLessEqual(len(line), 80, repr(line))
        paragraphs = " ".join(line[1:] for line in lines).split(" . ")
        self.assertNotIn(" .", lines[0] + lines[-1], "no empty paragraph at either end")
        self.assertNotIn(" .\n .", "\n".join(lines), "no empty paragraph between two")
        self.assertEqual([p.split()[0] for p in paragraphs], ["Type", "Includes"], paragraphs)
        self.assertTrue(all(p.endswith(".") for p in paragraphs), paragraphs)
        self.assertIn("profile.con", paragraphs[0])
        self.assertIn("velmor-protect", paragraphs[1])


class HomePageSettingTest(unittest.TestCase):
    """An address that cannot stand as it is in a C string, XML and the control
    file is refused when the build is configured, with the setting named."""

    def test_addresses_that_cannot_be_used_as_they_stand_are_refused(self):
        build = BUILD + "-refused"
        shutil.rmtree(build, ignore_errors=True)
        self.addCleanup(shutil.rmtree, build, True)
        refused = [
            'https://velmor.example/"; rm -rf /',  # ends the C string
            "https://velmor.example/a\\b",
            "https://velmor.example/<b>",
            "https://velmor.example/a b",
            "https://velmor.example/a;b",  # a list to CMake
            "https://velmor.example/\u00e9",
            "https://velmor.example/\nDepends: evil",
            "ftp://velmor.example/",
            "javascript:alert(1)",
            "https://",
            "https:///path",
            "velmor.example",
            "",
        ]
        for address in refused:
            with self.subTest(address=address):
                configured = configure(build, address)
                self.assertNotEqual(configured.returncode, 0, "accepted")
                self.assertIn("VELMOR_HOME_PAGE is not an http or https address",
                              configured.stderr)
                self.assertFalse(os.path.exists(os.path.join(build, "generated", "build_config.h")),
                                 "nothing was generated")
        for address in ("http://localhost:8080", "https://velmor.example/a-b_c.d~e/%20?x=1&y=(2)#f"):
            with self.subTest(address=address):
                configured = configure(build, address)
                self.assertEqual(configured.returncode, 0, configured.stderr)


if __name__ == "__main__":
    unittest.main()
