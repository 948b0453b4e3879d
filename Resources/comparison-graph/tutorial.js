// The tutorial's steps. Each step says where the popover points (a target the program knows), what
// the user reads, and how the step ends: with the user's click on the step's button, or with an
// event the program reports (a trigger). The program starts the first step by calling
// startTutorial() once the page's scripts are ready; everything else goes through window.Delegate.
(function () {
    "use strict";

    // What the tutorial writes for the user to commit: README with one line more.
    var README_WITH_CHANGE =
        "Practice repository\n" +
        "===================\n" +
        "\n" +
        "This small repository belongs to the Vantrel tutorial. Everything you do here stays on\n" +
        "your computer: nothing is sent to a server.\n" +
        "\n" +
        "Follow the steps in the tutorial window. You will create a branch, commit a change and\n" +
        "open a practice pull request.\n" +
        "\n" +
        "Remember to pack a rain jacket.\n";

    var steps = [
        {
            target: "tutorialStart",
            title: "Welcome to Vantrel",
            text: ["<p>This practice repository lives only on your computer. In a few steps you will " +
                   "create a branch, commit a change and open a pull request.</p>"],
            button: "Start"
        },
        {
            target: "createBranch",
            title: "Create a branch",
            text: ["<p>A branch keeps your work apart from the main line until it is ready.</p>",
                   "<p>Click the branch button in the toolbar.</p>"],
            trigger: "BranchButtonClicked",
            waiting: "Waiting for the branch button"
        },
        {
            // Beside the graph, where the branch will show: the toolbar's branch popover opens
            // where the previous step pointed, and this step must not cover it.
            target: "graphCurrentBranch",
            title: "Name your branch",
            text: ["<p>Type a short name such as <code>rain-jacket</code> in the box that opened " +
                   "under the branch button and press <b>Create Branch</b>.</p>"],
            trigger: "BranchCreated",
            waiting: "Waiting for the new branch"
        },
        {
            target: "graphCurrentBranch",
            title: "You are on your branch",
            text: ["<p>The graph shows the branch you are on. Commits you make now go to this branch.</p>",
                   "<p>We have changed <code>README</code> for you: it has a new last line.</p>"],
            enter: function () { Delegate.makeLocalChanges("README", README_WITH_CHANGE); },
            button: "Next"
        },
        {
            target: "commitTitle",
            title: "Commit the change",
            text: ["<p>Write a short summary of the change here, for example " +
                   "<code>Pack a rain jacket</code>, then press <b>Commit</b>.</p>"],
            trigger: "CommitCreated",
            waiting: "Waiting for the commit"
        },
        {
            target: "pullRequestButton",
            title: "Open a pull request",
            text: ["<p>A pull request asks others to look at your branch before it joins the main " +
                   "line.</p>", "<p>Click the pull request button in the toolbar.</p>"],
            trigger: "PRButtonClicked",
            waiting: "Waiting for the pull request button"
        },
        {
            // Clear of the pull request panel, which opens at the window's right edge.
            target: "tutorialStart",
            title: "Create the pull request",
            text: ["<p>Give it a title in the panel on the right and press <b>Send Pull Request</b>. " +
                   "In this practice repository nothing is sent anywhere.</p>"],
            trigger: "PRCreated",
            waiting: "Waiting for the pull request"
        },
        {
            target: "tutorialEnd",
            title: "That's it!",
            text: ["<p>You created a branch, committed a change and opened a pull request: the " +
                   "everyday work with Vantrel.</p>"],
            location: true,
            button: "Finish",
            finish: true
        }
    ];

    var current = -1;

    function element(id) {
        return document.getElementById(id);
    }

    function reportHeight() {
        Delegate.updateHeight(Math.ceil(element("card").getBoundingClientRect().height));
    }

    function show(index) {
        var step = steps[index];
        current = index;
        element("progress").textContent = "Step " + (index + 1) + " of " + steps.length;
        element("title").textContent = step.title;
        var text = step.text.join("");
        if (step.location)
            text += "<p>To run the tutorial again, " + Delegate.getTutorialLocation() + "</p>";
        // The step texts are this page's own; the location is the program's own fixed text.
        element("text").innerHTML = text;
        element("quit").hidden = !!step.finish;
        var next = element("next");
        next.hidden = !step.button;
        next.textContent = step.button || "";
        var waiting = element("waiting");
        waiting.hidden = !step.trigger;
        element("waiting-text").textContent = step.waiting || "";

        if (step.enter)
            step.enter();
        Delegate.updatePopupTarget(step.target);
        reportHeight();
        Delegate.open();
        if (step.trigger) {
            Delegate.registerForTrigger(step.trigger, function () {
                if (current === index)
                    show(index + 1);
            });
        }
    }

    window.startTutorial = function () {
        element("next").addEventListener("click", function () {
            var step = steps[current];
            if (!step)
                return;
            if (step.finish)
                Delegate.complete();
            else
                show(current + 1);
        });
        element("quit").addEventListener("click", function (event) {
            event.preventDefault();
            Delegate.quit();
        });
        show(0);
    };

    // For tests and pictures: which step is shown (0 before the start).
    window.tutorialStep = function () {
        return current + 1;
    };
})();
