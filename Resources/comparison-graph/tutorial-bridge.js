// Connects the tutorial page to the program over the web channel and gives the page its
// "Delegate". The program's one channel object ("tutorial") takes the page's calls with plain JSON
// values; a trigger's callback stays here, known to the program only by a number, and the program
// asks for it by that number (triggerFired). startTutorial is called when the program says so.
(function () {
    "use strict";

    function start(tutorial) {
        var nextCallback = 0;
        var callbacks = new Map();   // number → the page's callback, called at most once

        tutorial.triggerFired.connect(function (id) {
            var callback = callbacks.get(id);
            if (!callback)
                return;
            callbacks.delete(id);
            callback();
        });
        tutorial.startTutorial.connect(function () {
            if (typeof window.startTutorial === "function")
                window.startTutorial();
        });

        window.Delegate = {
            finishInit: function () { tutorial.finishInit(); },
            open: function () { tutorial.open(); },
            quit: function () { tutorial.quit(); },
            close: function () { tutorial.close(); },
            complete: function () { tutorial.complete(); },
            registerForTrigger: function (trigger, callback) {
                if (typeof callback !== "function")
                    return;
                var id = ++nextCallback;
                callbacks.set(id, callback);
                tutorial.registerForTrigger(String(trigger), id);
            },
            makeLocalChanges: function (path, contents) { tutorial.makeLocalChanges(String(path), String(contents)); },
            getTutorialLocation: function () { return tutorial.tutorialLocation; },
            updatePopupTarget: function (target) { tutorial.updatePopupTarget(String(target)); },
            updateHeight: function (height) { tutorial.updateHeight(Number(height)); }
        };

        Delegate.finishInit();
    }

    document.addEventListener("DOMContentLoaded", function () {
        if (typeof qt === "undefined" || typeof QWebChannel === "undefined")
            return;
        new QWebChannel(qt.webChannelTransport, function (channel) {
            start(channel.objects.tutorial);
        });
    });
})();
