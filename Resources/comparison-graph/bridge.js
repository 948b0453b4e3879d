// Connects the graph to the program over the web channel. The program's one channel object
// ("graph") takes the page's calls and sends every call for the page as one signal, pageCall(object,
// function, arguments), whose arguments are plain JSON values: no script text is ever built from
// strings. Here that signal is dispatched to the functions of ComparisonGraph and Interaction, and
// the page is given the three delegates it calls: BranchDelegate, InteractionDelegate, InitDelegate.
(function () {
    "use strict";

    var pageObjects = {
        ComparisonGraph: function () { return window.ComparisonGraph; },
        Interaction: function () { return window.Interaction; }
    };

    function optional(value) {
        return value === undefined ? null : value;
    }

    function start(graph) {
        var nextRequest = 0;
        var waiting = new Map();   // request id → the page's callback

        graph.pageCall.connect(function (objectName, functionName, args) {
            if (!Array.isArray(args))
                return;
            if (objectName === "BranchDelegate" && functionName === "answer") {
                var callback = waiting.get(args[0]);
                if (!callback)
                    return;
                waiting.delete(args[0]);
                if (Array.isArray(args[1]))
                    callback(args[1]);
                else
                    callback();
                return;
            }
            var find = Object.prototype.hasOwnProperty.call(pageObjects, objectName) ? pageObjects[objectName] : null;
            var target = find ? find() : null;
            if (!target || !Object.prototype.hasOwnProperty.call(target, functionName) || typeof target[functionName] !== "function")
                return;
            target[functionName].apply(target, args);
        });

        window.BranchDelegate = {
            // Asks for the lane's commits older than the SHA (all loaded ones without a SHA). The
            // program answers every request exactly once: with a list, or with nothing to add.
            getCommitsBefore: function (branchName, beforeSHA, callback) {
                var id = ++nextRequest;
                waiting.set(id, typeof callback === "function" ? callback : function () {});
                graph.getCommitsBefore(id, String(branchName), optional(beforeSHA));
            }
        };

        window.InteractionDelegate = {
            hover: function (branchName, sha, x, y) { graph.hover(String(branchName), optional(sha), Number(x), Number(y)); },
            clearHover: function () { graph.clearHover(); },
            selectBranch: function (branchName) { graph.selectBranch(String(branchName)); },
            selectCommit: function (branchName, sha) { graph.selectCommit(String(branchName), optional(sha)); },
            selectRange: function (branchName, fromSHA, toSHA) { graph.selectRange(String(branchName), optional(fromSHA), optional(toSHA)); },
            showPopover: function (action, left, top, width, height) {
                graph.showPopover(String(optional(action)), Number(left), Number(top), Number(width), Number(height));
            },
            performAction: function (action, left, top, width, height) {
                graph.performAction(Number(action), Number(left), Number(top), Number(width), Number(height));
            }
        };

        window.InitDelegate = {
            finishInit: function (value) { graph.finishInit(optional(value)); }
        };

        InitDelegate.finishInit(true);
    }

    document.addEventListener("DOMContentLoaded", function () {
        if (typeof qt === "undefined" || typeof QWebChannel === "undefined")
            return;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            start(channel.objects.graph);
        });
    });
})();
