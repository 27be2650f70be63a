"""Headless Chromium through its driver, for the site map's tests and timings.

The browser is chromium (or $ZELMOR_CHROMIUM) and its driver chromedriver (or
$ZELMOR_CHROMEDRIVER), found on PATH; selenium must be importable by the
Python that runs this (Debian's python3-selenium is /usr/bin/python3's).
"""

import os
import shutil
import sys
import tempfile

SKIP = 77


def skip(why):
    print(f"SKIP: {why}")
    sys.exit(SKIP)


def find(setting, names):
    value = os.environ.get(setting)
    if value:
        return value if os.access(value, os.X_OK) else None
    for name in names:
        found = shutil.which(name) or (f"/usr/bin/{name}" if os.access(f"/usr/bin/{name}", os.X_OK) else None)
        if found:
            return found
    return None


def start_browser(width=1280, height=900):
    """A fresh headless browser with an empty profile, or a skip saying why not."""
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        skip(f"selenium cannot be imported by {sys.executable} (Debian: python3-selenium)")
    chromium = find("ZELMOR_CHROMIUM", ["chromium", "chromium-browser"])
    driver = find("ZELMOR_CHROMEDRIVER", ["chromedriver"])
    if not chromium:
        skip("no chromium on PATH (or set ZELMOR_CHROMIUM)")
    if not driver:
        skip("no chromedriver on PATH (or set ZELMOR_CHROMEDRIVER)")
    profile = tempfile.mkdtemp(prefix="zelmor-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                f"--window-size={width},{height}", "--force-device-scale-factor=1"]:
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        browser = webdriver.Chrome(service=Service(driver), options=options)
    except Exception as error:  # the browser could not start here
        shutil.rmtree(profile, ignore_errors=True)
        skip(f"chromium did not start: {str(error).splitlines()[0]}")
    browser.set_script_timeout(120)
    browser.zelmor_profile = profile
    return browser


def stop_browser(browser):
    try:
        browser.quit()
    finally:
        shutil.rmtree(browser.zelmor_profile, ignore_errors=True)


def console_errors(browser):
    return [entry["message"] for entry in browser.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]


def wait_ready(browser, seconds=60):
    from selenium.webdriver.support.ui import WebDriverWait
    WebDriverWait(browser, seconds).until(
        lambda b: b.execute_script("return document.documentElement.dataset.ready === 'true'"))
