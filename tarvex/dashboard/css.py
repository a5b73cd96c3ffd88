"""Stylesheet of the dashboards (stand-in).

`css_class` is an HTML <style> block; show it once in a notebook (``display(HTML(css_class))``) to
give the dashboards' CSS classes their look.
"""

css_class = """<style>
.card {
    border: 1px solid #e0e0e0;
    border-radius: 6px;
    box-shadow: 0 1px 3px rgba(0, 0, 0, 0.12);
    padding: 10px 15px;
    margin: 5px 0;
    background: #ffffff;
}
.card-with-tab {
    border: 1px solid #e0e0e0;
    border-radius: 0 6px 6px 6px;
    padding: 10px 15px;
    background: #ffffff;
}
.inner-card {
    border: 1px solid #eeeeee;
    border-radius: 4px;
    padding: 8px;
    margin: 4px 0;
    background: #fafafa;
}
.inner-padding {
    padding: 5px 10px;
}
.pbtn {
    border-radius: 4px;
    font-weight: 600;
}
.fix-img img {
    max-width: 100%;
    height: auto;
}
/* A dropdown narrower than its choice cuts the name short with an ellipsis (its list shows it whole). */
.card select, .card-with-tab select, .fix-img select {
    text-overflow: ellipsis;
}
.fix-config-from-overflow {
    overflow: visible;
}
.list {
    overflow-y: auto;
    max-height: 300px;
}
.list-item {
    padding: 2px 4px;
}
.progress-train {
    width: 100%;
}
.register-btn, .register-btn-colab {
    margin-top: 4px;
}
.register-btn-colab {
    margin-top: 26px;
}
.tx-divider {
    border: 0;
    border-top: 1px solid #d0d0d0;
    margin: 8px 0;
}
.tx-notification {
    padding: 8px 12px;
    border-left: 4px solid;
    border-radius: 3px;
}
.tx-notification-info { border-color: #2196f3; background: #e8f4fd; }
.tx-notification-success { border-color: #4caf50; background: #edf7ed; }
.tx-notification-warning { border-color: #ff9800; background: #fff4e5; }
.tx-notification-error { border-color: #f44336; background: #fdecea; }
.tx-table table { border-collapse: collapse; }
.tx-table th, .tx-table td {
    padding: 3px 10px; border-bottom: 1px solid #e0e0e0; text-align: right; white-space: nowrap;
}
.tx-table tr.tx-highlight td, .tx-table tr.tx-highlight th { background: #fff3cd; font-weight: 600; }
</style>
"""
