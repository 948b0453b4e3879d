#pragma once

// What the program and its privileged tools installer both know: the installer's name and the
// keys of the requests and replies they exchange. The installer reads one request a line from its
// standard input, a JSON object with sourcePath and destinationPath (an empty source asks for the
// destination's removal), and answers each with one line, a JSON object with success and, when
// something failed, errorString. The end of its input ends it.
//
// Header only: the installer is a program of its own and links nothing of the application.

// The installer's program name (beside the application) and its polkit action's identifier: the
// application's identifier followed by ".VLInstallCLI".
inline constexpr char VLInstallCLILabel[] = VANTREL_BUNDLE_IDENTIFIER ".VLInstallCLI";
inline constexpr char VLInstallCLISourcePathKey[] = "sourcePath";
inline constexpr char VLInstallCLIDestinationPathKey[] = "destinationPath";
inline constexpr char VLInstallCLISuccessKey[] = "success";
inline constexpr char VLInstallCLIErrorKey[] = "errorString";

// The folder the tools are linked into and the names of the two links; the installer writes no
// other destination.
inline constexpr char VLInstallCLIToolsPrefix[] = "/usr/local";
inline constexpr char VLInstallCLILauncherLinkName[] = "vantrel";
inline constexpr char VLInstallCLIGitLFSLinkName[] = "git-lfs";
// The bundle name of the earlier edition: a link under the tools prefix whose stored target has a
// component of exactly this name is one of its tools.
inline constexpr char VLInstallCLIOldBundleName[] = "Vantrel.app";
