"""Headless Chromium for the page's tests and benchmark, started as this machine needs it:
without the background connections that a closed network refuses, in a profile of its own."""

import os

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start_browser(chromium, chromedriver, profile, trace=False):
    """With `trace`, the browser's performance log holds its trace of every task it runs
    (devtools.timeline, whose tasks are in its disabled-by-default part), read with
    get_log("performance")."""
    options = webdriver.ChromeOptions()
    if trace:
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        categories = "devtools.timeline,disabled-by-default-devtools.timeline"
        options.add_experimental_option("perfLoggingPrefs", {"traceCategories": categories})
    options.binary_location = chromium
    for flag in ["--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1400,1000", f"--user-data-dir={profile}"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    return webdriver.Chrome(service=Service(chromedriver), options=options)
